/*
 * Passes the calls of kavri::title straight on to the global title_register and to the table and
 * length declared in kavri::generated.
 */
#include "title/title.h"

#include "title_functions.h"

void title_register();

namespace kavri::generated {
extern const sh4::TranslatedFunction title_table[];
extern const size_t title_table_size;
}  // namespace kavri::generated

namespace kavri::title {

void register_functions() { title_register(); }
const sh4::TranslatedFunction* table() { return generated::title_table; }
size_t table_size() { return generated::title_table_size; }

}  // namespace kavri::title

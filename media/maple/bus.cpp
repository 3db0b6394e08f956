/*
 * Decodes the guest's register writes and carries each Maple transfer in two halves. A start, from
 * a write to MDST or from on_vblank, makes run_dma call the addressed devices and park their
 * encoded replies in `responses`; complete_dma later copies these out. The devices therefore act
 * at start time, while the guest sees their answers only at completion. MDST must be 1 before
 * run_dma, which otherwise returns at once.
 */
#include "media/maple/bus.h"

namespace kavri::maple {

namespace {

// Drops the top three address bits and aligns to 32 bytes: 0x8C012345 becomes 0x0C012340.
constexpr uint32_t kAddressMask = 0x1FFFFFE0;

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

}  // namespace

// Multiplying before dividing keeps the fraction until the end of each direction: 88 bits sent and
// 152 received give 8800 + 41081 = 49881 cycles.
uint64_t transfer_delay(uint64_t sent_bits, uint64_t received_bits) {
  const uint64_t delay = sent_bits * kGuestCyclesPerSecond / kSendBitsPerSecond +
                         received_bits * kGuestCyclesPerSecond / kReceiveBitsPerSecond;
  return delay == 0 ? 1 : delay;
}

Bus::Bus(sched::Scheduler& scheduler, holly::Intc& intc, mem::LvMemory& memory)
    : scheduler(scheduler), intc(intc), memory(memory) {
  dma_event = scheduler.add("maple-dma", [this](uint64_t, uint64_t) { complete_dma(); });
}

Bus::~Bus() {
  // The scheduler outlives the bus; leave it nothing that points here.
  scheduler.schedule(dma_event, sched::kIdle);
  scheduler.events[size_t(dma_event)].callback = nullptr;
}

uint32_t Bus::read(uint32_t address, uint32_t) {
  switch (address) {
    case kRegMDSTAR: return MDSTAR;
    case kRegMDTSEL: return MDTSEL;
    case kRegMDEN: return MDEN;
    case kRegMDST: return MDST;
    case kRegMSYS: return MSYS;
    case kRegMSHTCL: return MSHTCL;
    case kRegMDAPRO: return MDAPRO;
    case kRegMMSEL: return MMSEL;
    default: return 0;
  }
}

void Bus::write(uint32_t address, uint32_t value, uint32_t) {
  switch (address) {
    case kRegMDSTAR: MDSTAR = value & kAddressMask; break;
    case kRegMDTSEL: MDTSEL = value & 1u; break;
    case kRegMDEN:
      MDEN = value & 1u;
      // A completion already armed still fires, but writes nothing.
      if (MDEN == 0) MDST = 0;
      break;
    case kRegMDST:
      // A start while disabled or busy is ignored, so it can't clear the replies of a pending
      // transfer.
      if ((value & 1u) && MDEN == 1 && MDST == 0) {
        MDST = 1;
        run_dma();
      }
      break;
    case kRegMSYS: MSYS = value; break;
    case kRegMSHTCL:
      if (value & 1u) hard_trigger_latch = false;
      break;
    case kRegMDAPRO:
      if ((value >> 16) == 0x6155u) MDAPRO = value & 0x7F7Fu;
      break;
    case kRegMMSEL: MMSEL = value & 1u; break;
    default: break;
  }
}

void Bus::on_vblank() {
  if (MDEN == 0) return;
  if (MDTSEL != 1) {
    hard_trigger_latch = false;
    return;
  }
  if (hard_trigger_latch) return;
  MDST = 1;
  run_dma();
  // With bit 12 of MSYS set, one start blocks later blanks until the guest writes 1 to MSHTCL or a
  // blank passes with MDTSEL at 0. The default 0x3A980000 has the bit clear.
  if (MSYS & 0x1000u) hard_trigger_latch = true;
}

void Bus::attach(uint32_t port, std::unique_ptr<Device> device) {
  units[port & 3u] = std::move(device);
}

void Bus::attach_subunit(uint32_t port, uint32_t subunit, std::unique_ptr<Device> device) {
  if (subunit >= kSubUnits) return;  // `device` is destroyed on the way out
  subunits[port & 3u][subunit] = std::move(device);
}

uint32_t Bus::guest_read(uint32_t address) { return read32_fast(memory, address); }

void Bus::guest_write(uint32_t address, uint32_t value) { write32_fast(memory, address, value); }

void Bus::run_dma() {
  if (MDST == 0 || MDEN == 0) return;
  ++transfers;
  responses.clear();
  const bool swap = MMSEL == 0;
  uint32_t a = MDSTAR & kAddressMask;
  uint64_t sent = 0;
  uint64_t received = 0;
  std::vector<uint32_t> payload;
  std::vector<uint8_t> reply;
  for (uint32_t n = 1;; ++n) {
    const uint32_t descriptor = guest_read(a);
    const uint32_t receive = guest_read(a + 4);
    uint32_t next;
    // Such a descriptor carries no frame and takes up a single word.
    if (descriptor & 0x700u) {
      sent += 8;
      next = a + 4;
    } else {
      const uint32_t length = descriptor & 0xFFu;
      uint32_t header = guest_read(a + 8);
      if (swap) header = swap32(header);
      payload.resize(length);
      for (uint32_t i = 0; i < length; ++i) {
        const uint32_t w = guest_read(a + 12 + 4 * i);
        payload[i] = swap ? swap32(w) : w;
      }
      const uint32_t command = header & 0xFFu;
      const uint32_t recipient = (header >> 8) & 0xFFu;
      const uint32_t sender = (header >> 16) & 0xFFu;
      ++frames;
      ++frames_by_recipient[recipient];
      ++frames_by_command[command];
      const uint32_t port = (descriptor >> 16) & 3u;
      Device* device = nullptr;
      uint32_t from = recipient;
      if (recipient & 0x20u) {
        device = units[port].get();
        // The reply's sender byte gets one bit for each sub-unit present, which tells the guest
        // what is plugged in: 0x20 with sub-units 0 and 1 becomes 0x23.
        for (uint32_t k = 0; k < kSubUnits; ++k)
          if (subunits[port][k]) from |= 1u << k;
      } else {
        for (uint32_t k = 0; k < kSubUnits; ++k) {
          if (recipient & (1u << k)) {
            device = subunits[port][k].get();
            break;
          }
        }
      }
      MapleResponse response{receive & kAddressMask, {}};
      if (device) {
        reply.clear();
        const uint8_t code = device->handle_command(uint8_t(command), payload.data(), length, reply);
        // Only whole words go out, so a device must fill its reply to a multiple of 4 bytes or
        // lose the rest.
        const size_t words = reply.size() / 4;
        response.words.reserve(words + 1);
        // Sender and recipient change places: three data words from unit 0x20 to sender 0 give
        // 0x03200000 plus the code in the low byte.
        response.words.push_back(uint32_t(code) | sender << 8 | from << 16 | uint32_t(words & 0xFFu) << 24);
        for (size_t i = 0; i < words; ++i) {
          response.words.push_back(uint32_t(reply[4 * i]) | uint32_t(reply[4 * i + 1]) << 8 |
                                   uint32_t(reply[4 * i + 2]) << 16 | uint32_t(reply[4 * i + 3]) << 24);
        }
        if (swap)
          for (uint32_t& w : response.words) w = swap32(w);
        received += 32 * uint64_t(response.words.size()) + 24;
      } else {
        ++empty_frames;
        response.words.push_back(kNoDeviceReply);
      }
      responses.push_back(std::move(response));
      sent += 32 * (uint64_t(length) + 1) + 24;
      next = a + 12 + 4 * length;
    }
    // The count ends a list whose end bit never comes.
    if ((descriptor & 0x80000000u) || n == kMaxDescriptors) break;
    a = next;
  }
  scheduler.schedule(dma_event, transfer_delay(sent, received));
}

// If the bus was disabled meanwhile, the writes and the interrupt are dropped, but the replies are
// still freed and MDST cleared.
void Bus::complete_dma() {
  if (MDEN == 1) {
    for (const MapleResponse& response : responses) {
      // A receive address of 0 after masking discards the reply.
      if (response.address == 0) continue;
      for (size_t i = 0; i < response.words.size(); ++i)
        guest_write(response.address + uint32_t(4 * i), response.words[i]);
    }
    intc.raise(kIrqMapleDma);
  }
  responses.clear();
  MDST = 0;
}

}  // namespace kavri::maple

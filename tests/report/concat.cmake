# cmake -DFIRST=a -DSECOND=b -DOUT=c -P concat.cmake: c becomes a, a blank
# line, then b.
file(READ ${FIRST} first)
file(READ ${SECOND} second)
file(WRITE ${OUT} "${first}\n${second}")

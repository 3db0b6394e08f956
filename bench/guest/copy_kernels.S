/* Copy kernels of the memory-copy workload.

   copy_bytes(r4 dest, r5 src, r6 count), copy_words(..., count of words),
   copy_longs(..., count of longs), copy_blocks(..., count of 32-byte
   blocks; eight longs per pass) and sq_copy(r4 dest in main RAM, r5 src,
   r6 count of 32-byte blocks): the last fills a store queue with eight long
   stores and flushes it with PREF, after pointing QACR0 and QACR1 at the
   destination's area. Destinations and sources are 32-byte aligned. */
	.text
	.align 2
	.global copy_bytes
	.type	copy_bytes,@function
copy_bytes:
1:	mov.b	@r5+,r0
	mov.b	r0,@r4
	dt	r6
	bf/s	1b
	add	#1,r4
	rts
	nop
	.size	copy_bytes,.-copy_bytes

	.align 2
	.global copy_words
	.type	copy_words,@function
copy_words:
1:	mov.w	@r5+,r0
	mov.w	r0,@r4
	dt	r6
	bf/s	1b
	add	#2,r4
	rts
	nop
	.size	copy_words,.-copy_words

	.align 2
	.global copy_longs
	.type	copy_longs,@function
copy_longs:
1:	mov.l	@r5+,r0
	mov.l	r0,@r4
	dt	r6
	bf/s	1b
	add	#4,r4
	rts
	nop
	.size	copy_longs,.-copy_longs

	.align 2
	.global copy_blocks
	.type	copy_blocks,@function
copy_blocks:
	mov.l	r8,@-r15
	mov.l	r9,@-r15
1:	mov.l	@r5+,r0
	mov.l	@r5+,r1
	mov.l	@r5+,r2
	mov.l	@r5+,r3
	mov.l	@r5+,r7
	mov.l	@r5+,r8
	mov.l	@r5+,r9
	mov.l	r0,@r4
	mov.l	r1,@(4,r4)
	mov.l	@r5+,r0
	mov.l	r2,@(8,r4)
	mov.l	r3,@(12,r4)
	mov.l	r7,@(16,r4)
	mov.l	r8,@(20,r4)
	mov.l	r9,@(24,r4)
	mov.l	r0,@(28,r4)
	dt	r6
	bf/s	1b
	add	#32,r4
	mov.l	@r15+,r9
	rts
	mov.l	@r15+,r8
	.size	copy_blocks,.-copy_blocks

	.align 2
	.global sq_copy
	.type	sq_copy,@function
sq_copy:
	mov.l	r8,@-r15
	/* QACR0/QACR1 = area of the destination (bits 28-26) << 2 */
	mov	r4,r0
	shlr16	r0
	shlr8	r0
	and	#0x1c,r0
	mov.l	qacr0,r1
	mov.l	r0,@r1
	mov.l	r0,@(4,r1)
	/* queue address: 0xE0000000 | (dest & 0x03FFFFE0) */
	mov.l	sq_mask,r2
	and	r4,r2
	mov.l	sq_base,r1
	or	r1,r2
1:	mov.l	@r5+,r0
	mov.l	r0,@r2
	mov.l	@r5+,r0
	mov.l	r0,@(4,r2)
	mov.l	@r5+,r0
	mov.l	r0,@(8,r2)
	mov.l	@r5+,r0
	mov.l	r0,@(12,r2)
	mov.l	@r5+,r0
	mov.l	r0,@(16,r2)
	mov.l	@r5+,r0
	mov.l	r0,@(20,r2)
	mov.l	@r5+,r0
	mov.l	r0,@(24,r2)
	mov.l	@r5+,r0
	mov.l	r0,@(28,r2)
	pref	@r2
	dt	r6
	bf/s	1b
	add	#32,r2
	mov.l	@r15+,r8
	rts
	nop
	.align 2
qacr0:	.long 0xFF000038
sq_mask:	.long 0x03FFFFE0
sq_base:	.long 0xE0000000
	.size	sq_copy,.-sq_copy

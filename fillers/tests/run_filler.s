# run_filler: calls one filler routine with every general register but esp,
# the arithmetic flags and DF loaded from `before`, and canary words on the
# stack directly above its return address; stores what they all hold after
# the call in `after`, and clears DF again before returning to C code.
#
#   void run_filler(void (*routine)(void), const CpuState *before, CpuState *after);
#
# CpuState: eax ebx ecx edx esi edi ebp eflags (offsets 0 to 28), then
# 8 canary words (offsets 32 to 60).

	.text
	.globl run_filler
	.type run_filler, @function
run_filler:
	pushl %ebp
	pushl %ebx
	pushl %esi
	pushl %edi
	movl 20(%esp), %eax
	movl %eax, routine
	movl 28(%esp), %eax
	movl %eax, after
	movl 24(%esp), %eax

	# canary[0] ends up nearest to the return address.
	movl $7, %ecx
1:	pushl 32(%eax,%ecx,4)
	decl %ecx
	jns 1b

	# From here on only mov, which leaves the flags alone.
	pushl 28(%eax)
	popfl
	movl 4(%eax), %ebx
	movl 8(%eax), %ecx
	movl 12(%eax), %edx
	movl 16(%eax), %esi
	movl 20(%eax), %edi
	movl 24(%eax), %ebp
	movl 0(%eax), %eax
	call *routine

	movl %eax, saved_eax
	pushfl
	popl saved_flags
	cld
	movl after, %eax
	movl %ebx, 4(%eax)
	movl %ecx, 8(%eax)
	movl %edx, 12(%eax)
	movl %esi, 16(%eax)
	movl %edi, 20(%eax)
	movl %ebp, 24(%eax)
	movl saved_eax, %ecx
	movl %ecx, 0(%eax)
	movl saved_flags, %ecx
	movl %ecx, 28(%eax)

	xorl %ecx, %ecx
2:	popl 32(%eax,%ecx,4)
	incl %ecx
	cmpl $8, %ecx
	jne 2b

	popl %edi
	popl %esi
	popl %ebx
	popl %ebp
	ret
	.size run_filler, .-run_filler

	.local routine, after, saved_eax, saved_flags
	.comm routine, 4, 4
	.comm after, 4, 4
	.comm saved_eax, 4, 4
	.comm saved_flags, 4, 4

	.section .note.GNU-stack,"",@progbits

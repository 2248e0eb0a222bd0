/* With no_unwinder.cc nothing reads the unwind tables of the C and C++
   libraries: they are left out of the program. */
SECTIONS {
  /DISCARD/ : { *(.eh_frame) *(.eh_frame_hdr) *(.gcc_except_table .gcc_except_table.*) }
}
INSERT AFTER .text;

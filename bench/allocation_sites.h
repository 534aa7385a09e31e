#pragma once

// Where the blocks of operator new that stay alive come from: the bench built with
// counting_allocator.cpp counts live blocks per call stack; without it these do nothing.

namespace zelk::bench {

// True when the counting allocator is linked in.
bool allocation_sites_counted();
// Remembers every site's live blocks: the base of the next print.
void mark_allocation_sites();
// The sites whose live blocks grew most since the mark, their stacks as offsets into the
// module (resolve them with addr2line on the executable at its image base plus the offset).
void print_allocation_sites(int most);

} // namespace zelk::bench

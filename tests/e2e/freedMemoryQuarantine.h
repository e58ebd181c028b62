#pragma once

// While one of these lives, memory released through operator delete is overwritten and held back
// instead of going back to the allocator, as AddressSanitizer's quarantine does: an object Qt
// still reads after deleting it then crashes the test on the fill, rather than reading whatever
// the allocator handed out at that address since. Blocks are released again when it ends (the
// oldest earlier, once many are held). Under AddressSanitizer it does nothing: the sanitizer's
// own quarantine and fill (ASAN_OPTIONS) do the same.
class FreedMemoryQuarantine
{
public:
    FreedMemoryQuarantine();
    ~FreedMemoryQuarantine();
    FreedMemoryQuarantine(const FreedMemoryQuarantine &) = delete;
    FreedMemoryQuarantine &operator=(const FreedMemoryQuarantine &) = delete;
};

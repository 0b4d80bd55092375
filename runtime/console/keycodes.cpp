// Key codes that need a table: Alt+letter (and Alt+digit) in the keyboard's scan-code order.
#include "rt/keycodes.h"

namespace rt::key {

namespace {

// Scan codes of the Latin letters A..Z.
constexpr unsigned char kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The Latin key under each Cyrillic capital А..Я (code page 866 0x80..0x9F)
// on the usual Russian layout; 0 where that key is not a letter.
constexpr char kCyrillicKey[32] = {'F', 0,   'D', 'U', 'L', 'T', 0,   'P', 'B', 'Q', 'R', 'K', 'V', 'Y', 'J', 'G',
                                   'H', 'C', 'N', 'E', 'A', 0,   'W', 'X', 'I', 'O', 0,   'S', 'M', 0,   0,   'Z'};

}  // namespace

char latin_key(unsigned char b) {
    // Cyrillic in code page 866: А..П 0x80, Р..Я 0x90, а..п 0xA0, р..я 0xE0.
    int index = -1;
    if (b >= 0x80 && b <= 0x9F) index = b - 0x80;
    else if (b >= 0xA0 && b <= 0xAF) index = b - 0xA0;
    else if (b >= 0xE0 && b <= 0xEF) index = b - 0xE0 + 16;
    return index >= 0 ? kCyrillicKey[index] : 0;
}

int alt(char letter) {
    auto b = static_cast<unsigned char>(letter);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    if (b >= 'A' && b <= 'Z') return 256 + kLetterScan[b - 'A'];
    if (b >= '1' && b <= '9') return 376 + (b - '1');
    if (b == '0') return 385;
    if (char latin = latin_key(b)) return alt(latin);
    return 0;
}

}  // namespace rt::key

// The control characters that the kit's texts and keys are made of, by name,
// for every group of the kit.
#pragma once

inline constexpr char CtrlA = 1;  // begins a colour code in a text
inline constexpr char Bell = 7;
inline constexpr char Backspace = 8;
inline constexpr char Lf = 10;
inline constexpr char Cr = 13;     // a line's end in a text
inline constexpr char Enter = 13;  // the key that ends an answer
inline constexpr char Esc = 27;

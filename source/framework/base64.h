// Base64 (RFC 4648, standard alphabet, '=' padding, no line breaks) between bytes and texts.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

#include <cstddef>

// Four characters for each group of three bytes; a last group of one byte gives two
// characters and "==", of two bytes three characters and "=".
zadStr Base64_Encode(const uint8* data, size_t length);

// Decodes text into a new byte array (new[]; the caller deletes it) and sets outLength to
// the number of bytes in it. Text with a character outside the alphabet other than one or two
// closing '=', or shorter than 4 characters, gives null and outLength 0. The text is read in
// groups of four characters; characters after the last full group are ignored.
uint8* Base64_Decode(const zadStr& text, size_t& outLength);

// The rules the program adds on top of code page 936, whichever converter
// the platform supplies (gbk_codec.h): what becomes "?" on the way to GBK,
// how malformed GBK decodes, and what counts as GBK at all. They are kept
// here, once, so that Linux and Windows give the same bytes.
#include "text/encoding.h"

#include <algorithm>

#include "text/gbk_codec.h"

namespace qalvoren {
namespace {

// The converters take pieces of at most this many units or bytes, so that
// an API counting in int is never near its limit.
constexpr std::size_t kPiece = std::size_t(16) << 20;

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool IsLeadSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrailSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Code page 936 writes a few characters (the euro sign, and U+F8F5 of the
// private use area) as one byte of 0x80 or above. The program reads such a
// byte as the first of two, which would hide the character after it, or
// pair it with that character's first byte into a term that is not there;
// so they become "?" like every other character the program cannot hold.
bool IsSingleHighByteInGbk(char16_t unit) {
  return unit == u'\u20AC' || unit == u'\uF8F5';
}

// GBK's trail bytes. In code page 936 every lead byte (0x81 to 0xFE)
// followed by one of these is a character: there are no unassigned pairs.
bool IsGbkTrail(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}
bool IsGbkPairLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Length of the valid UTF-8 sequence at `i`, or 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i,
                               uint32_t* codePoint) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    *codePoint = b0;
    return 1;
  }
  std::size_t length;
  uint32_t cp;
  uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *codePoint = cp;
  return length;
}

}  // namespace

Text GbkFromUtf16(std::u16string_view utf16) {
  Text out;
  out.reserve(utf16.size() * 2);
  // What the converters are not given: a character outside the BMP (a
  // surrogate pair, which some converters would write as two "?"), an
  // unpaired surrogate, and the two characters of IsSingleHighByteInGbk.
  // Each becomes one "?". Runs between them go to the converter whole.
  std::size_t runStart = 0;
  auto flush = [&](std::size_t end) {
    while (runStart < end) {
      const std::size_t piece = std::min(end - runStart, kPiece);
      internal::EncodeGbk(utf16.substr(runStart, piece), out);
      runStart += piece;
    }
  };
  for (std::size_t i = 0; i < utf16.size();) {
    const char16_t unit = utf16[i];
    if (!IsSurrogate(unit) && !IsSingleHighByteInGbk(unit)) {
      ++i;
      continue;
    }
    flush(i);
    const bool pair = IsLeadSurrogate(unit) && i + 1 < utf16.size() &&
                      IsTrailSurrogate(utf16[i + 1]);
    i += pair ? 2 : 1;
    out.push_back('?');
    runStart = i;
  }
  flush(utf16.size());
  return out;
}

// Invalid UTF-8 becomes U+FFFD, which is not in GBK, so it becomes "?".
Text GbkFromUtf8(std::string_view utf8) {
  return GbkFromUtf16(Utf16FromUtf8(utf8));
}

std::u16string Utf16FromGbk(std::string_view gbk) {
  std::u16string out;
  out.reserve(gbk.size());
  // Well-formed runs go to the converter; a lead byte that has no trail
  // byte after it becomes U+FFFD on its own, and the byte after it starts
  // a character afresh (so "81 0A" is U+FFFD then the line feed, which
  // must not be lost).
  std::size_t runStart = 0;
  auto flush = [&](std::size_t end) {
    if (end > runStart)
      internal::DecodeGbk(gbk.substr(runStart, end - runStart), out);
    runStart = end;
  };
  for (std::size_t i = 0; i < gbk.size();) {
    const unsigned char byte = static_cast<unsigned char>(gbk[i]);
    if (!IsGbkPairLead(byte)) {
      ++i;
    } else if (i + 1 < gbk.size() &&
               IsGbkTrail(static_cast<unsigned char>(gbk[i + 1]))) {
      i += 2;
    } else {
      flush(i);
      out.push_back(u'\uFFFD');
      runStart = ++i;
      continue;
    }
    if (i - runStart >= kPiece) flush(i);
  }
  flush(gbk.size());
  return out;
}

void AppendUtf8(uint32_t codePoint, std::string& out) {
  const uint32_t cp = codePoint;
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

std::string Utf8FromGbk(std::string_view gbk) {
  const std::u16string utf16 = Utf16FromGbk(gbk);
  std::string out;
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cp = utf16[i];
    if (IsLeadSurrogate(char16_t(cp)) && i + 1 < utf16.size() &&
        IsTrailSurrogate(utf16[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (IsSurrogate(char16_t(cp))) {
      cp = 0xFFFD;
    }
    AppendUtf8(cp, out);
  }
  return out;
}

std::optional<std::size_t> FindInvalidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    std::size_t length = Utf8SequenceLength(text, i, &cp);
    if (length == 0) return i;
    i += length;
  }
  return std::nullopt;
}

std::u16string Utf16FromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const std::size_t length = Utf8SequenceLength(utf8, i, &cp);
    if (length == 0) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += length;
    if (cp < 0x10000) {
      out += char16_t(cp);
    } else {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() &&
        utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(cp, out);
  }
  return out;
}

#ifdef _WIN32
std::wstring WideFromUtf8(std::string_view utf8) {
  const std::u16string utf16 = Utf16FromUtf8(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string Utf8FromWide(std::wstring_view wide) {
  return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}
#endif

}  // namespace qalvoren

// Code page 936 as Windows itself converts it. The code page is named
// explicitly: the system's ANSI code page may be anything (a Western
// system's is 1252, and with the manifest's UTF-8 setting it is 65001).
#include <windows.h>

#include <algorithm>
#include <climits>

#include "text/gbk_codec.h"

namespace qalvoren::internal {
namespace {

constexpr UINT kGbkCodePage = 936;

// The API counts in int; the shared layer hands over pieces far below that,
// but a piece is cut here too rather than trusted.
constexpr std::size_t kMaxPiece = 1u << 28;

}  // namespace

void EncodeGbk(std::u16string_view utf16, Text& out) {
  static const char kQuestionMark[] = "?";
  while (!utf16.empty()) {
    const std::size_t piece = std::min(utf16.size(), kMaxPiece);
    const std::size_t base = out.size();
    out.resize(base + 2 * piece);
    // WC_NO_BEST_FIT_CHARS: a character without its own GBK form becomes
    // the default character "?", never a look-alike ("²" would be "2",
    // a soft hyphen "-"), which could make a term appear.
    const int written = WideCharToMultiByte(
        kGbkCodePage, WC_NO_BEST_FIT_CHARS,
        reinterpret_cast<LPCWCH>(utf16.data()), int(piece), out.data() + base,
        int(2 * piece), kQuestionMark, nullptr);
    out.resize(base + std::size_t(std::max(written, 0)));
    utf16.remove_prefix(piece);
  }
}

void DecodeGbk(std::string_view gbk, std::u16string& out) {
  while (!gbk.empty()) {
    std::size_t piece = std::min(gbk.size(), kMaxPiece);
    // Never cut a character: the input is well formed, so stepping from
    // its start finds the last character boundary within the piece.
    if (piece < gbk.size()) {
      std::size_t at = 0;
      while (true) {
        const unsigned char b = static_cast<unsigned char>(gbk[at]);
        const std::size_t length = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
        if (at + length > piece) break;
        at += length;
      }
      piece = at;
    }
    const std::size_t base = out.size();
    out.resize(base + piece);
    const int written = MultiByteToWideChar(
        kGbkCodePage, 0, gbk.data(), int(piece),
        reinterpret_cast<LPWSTR>(out.data() + base), int(piece));
    out.resize(base + std::size_t(std::max(written, 0)));
    gbk.remove_prefix(piece);
  }
}

}  // namespace qalvoren::internal

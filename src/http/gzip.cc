/*
 * Inflates a whole gzip body in memory, one chunk of 16384 bytes at a time, and checks the size
 * limit on each chunk, so a small body that expands hugely is stopped early.
 */
#include "http/gzip.h"

#include <zlib.h>

namespace http {

std::string tooLargeText(std::size_t maxBytes) {
  return "response body larger than " + std::to_string(maxBytes) + " bytes";
}

Result<std::string> gunzip(std::string_view data, std::size_t maxBytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip wrapper instead of its own.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail("gzip: cannot start the decoder");
  // Frees the decoder on each return below; it exists only once inflateInit2 has succeeded.
  struct End {
    z_stream* Z;
    ~End() { inflateEnd(Z); }
  } end{&z};

  std::string out;
  char chunk[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - z.avail_out;
    // Checked before appending, so out never grows past maxBytes.
    if (out.size() + produced > maxBytes) return fail(tooLargeText(maxBytes));
    out.append(chunk, produced);
    if (rc == Z_STREAM_END) {
      if (z.avail_in == 0) return out;
      // Another member follows.
      if (inflateReset(&z) != Z_OK) return fail("gzip: cannot restart the decoder");
      continue;
    }
    // The input is used up but the member has not ended; another call could make no progress.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) return fail("gzip: unexpected end of data");
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return fail(std::string("gzip: ") + (z.msg != nullptr ? z.msg : "damaged data"));
    }
  }
}

}  // namespace http

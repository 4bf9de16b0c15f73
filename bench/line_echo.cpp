// The baseline of the burst benchmark: the least a line program can do. Reads standard input and
// writes each line back with one write, as tavrin-mac writes each reply.
#include <unistd.h>

#include <cstring>
#include <string>

int main() {
  std::string buffer;
  size_t start = 0;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0) return 0;
    buffer.append(chunk, size_t(n));
    for (size_t lf; (lf = buffer.find('\n', start)) != std::string::npos; start = lf + 1) {
      if (write(1, buffer.data() + start, lf + 1 - start) < 0) return 0;
    }
    buffer.erase(0, start);
    start = 0;
  }
}

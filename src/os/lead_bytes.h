// The lead bytes of the ANSI code page's double-byte characters. Read once
// at start; the path parts take it by value so they stay pure.
#ifndef QUILLON_OS_LEAD_BYTES_H_
#define QUILLON_OS_LEAD_BYTES_H_

#include <bitset>
#include <string>

namespace quillon {

class LeadBytes {
 public:
  LeadBytes() = default;  // a single-byte code page

  // Marks every byte from |first| to |last| as a lead byte.
  void AddRange(unsigned char first, unsigned char last) {
    for (unsigned b = first; b <= last; ++b) lead_.set(b);
  }
  bool IsLead(unsigned char byte) const { return lead_.test(byte); }
  bool any() const { return lead_.any(); }
  bool operator==(const LeadBytes& other) const { return lead_ == other.lead_; }

  // Code page 932 (Japanese): the table the tests use.
  static LeadBytes CodePage932() {
    LeadBytes t;
    t.AddRange(0x81, 0x9F);
    t.AddRange(0xE0, 0xFC);
    return t;
  }

 private:
  std::bitset<256> lead_;
};

// For each byte of |text|, whether it is the second byte of a double-byte
// character. Scanning from the front is the only sound way to know.
inline std::string TrailMap(const std::string& text, const LeadBytes& lead) {
  std::string trail(text.size(), '\0');
  if (!lead.any()) return trail;
  for (size_t i = 0; i < text.size(); ++i) {
    if (lead.IsLead(static_cast<unsigned char>(text[i])) &&
        i + 1 < text.size() && text[i + 1] != '\0') {
      trail[i + 1] = 1;
      ++i;
    }
  }
  return trail;
}

}  // namespace quillon

#endif  // QUILLON_OS_LEAD_BYTES_H_

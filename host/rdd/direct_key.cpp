// Direct keys: compiling the common key shapes into steps and running them over record bytes.
#include "host/rdd/direct_key.h"

#include <cstring>

#include "host/expr/expr.h"
#include "host/item/ascii.h"
#include "host/item/dates.h"

namespace host::rdd {

namespace {

// Digits that a double carries through parsing and rounding unchanged: numbers with more are
// left to the general path.
constexpr int kExactDigits = 14;
constexpr size_t kDateLen = 8;

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// True when bytes[0, len) are exactly what the host writes for some number in a field of this
// length with `dec` decimals (STR() of the value gives them back): blanks, an optional '-'
// before a number that is not zero, the integer digits without leading zeros (a single "0"
// when there are none), and with decimals the point and exactly `dec` digits.
bool canonicalNumber(const uint8_t* b, uint32_t len, int dec, bool* negative) {
  uint32_t i = 0;
  while (i < len && b[i] == ' ') ++i;
  *negative = i < len && b[i] == '-';
  if (*negative) ++i;
  uint32_t intStart = i;
  while (i < len && isDigit(b[i])) ++i;
  uint32_t intDigits = i - intStart;
  if (intDigits == 0 || (intDigits > 1 && b[intStart] == '0')) return false;
  int significant = static_cast<int>(intDigits);
  bool nonZero = intDigits > 1 || b[intStart] != '0';
  if (dec > 0) {
    if (i >= len || b[i] != '.') return false;
    ++i;
    for (int d = 0; d < dec; ++d, ++i) {
      if (i >= len || !isDigit(b[i])) return false;
      nonZero = nonZero || b[i] != '0';
    }
    significant += dec;
  }
  if (i != len || significant > kExactDigits) return false;
  return !*negative || nonZero;
}

const FieldDesc* fieldNamed(const std::vector<FieldDesc>& fields, const std::string& name) {
  for (const FieldDesc& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace

std::optional<DirectKey> DirectKey::compile(std::string_view keyText,
                                            const std::vector<FieldDesc>& fields, char keyType,
                                            int keySize, int keyDecimals) {
  std::optional<std::vector<expr::KeyPart>> parts = expr::keyParts(keyText);
  if (!parts || parts->empty() || keySize < 1) return std::nullopt;
  using Kind = expr::KeyPart::Kind;
  DirectKey k;
  k.keySize_ = keySize;
  bool single = parts->size() == 1;
  for (const expr::KeyPart& p : *parts) {
    Step s;
    const FieldDesc* f = nullptr;
    if (p.kind != Kind::Text && p.kind != Kind::DeletedChoice) {
      f = fieldNamed(fields, p.field);
      if (!f) return std::nullopt;
      s.offset = f->offset;
      s.len = static_cast<uint32_t>(f->len);
      s.dec = f->dec;
    }
    switch (p.kind) {
      case Kind::Text:
        s.text = p.text;
        break;
      case Kind::DeletedChoice:
        s.op = Op::DeletedChoice;
        s.text = p.text;
        s.other = p.otherText;
        break;
      case Kind::Upper:
        if (f->type != 'C') return std::nullopt;
        s.op = Op::Upper;
        break;
      case Kind::Dtos:
        if (f->type != 'D') return std::nullopt;
        s.op = Op::DateText;
        break;
      case Kind::Str: {
        // STR(f) keeps the field's width and decimals; STR(f, w) has no decimals.
        int width = p.width < 0 ? f->len : p.width;
        int decs = p.width < 0 ? f->dec : (p.decimals < 0 ? 0 : p.decimals);
        if (f->type != 'N' || width != f->len || decs != f->dec) return std::nullopt;
        s.op = Op::NumberText;
        break;
      }
      case Kind::Field:
        switch (f->type) {
          case 'C': s.op = Op::Copy; break;
          case 'N':
            if (!single || keyType != 'N' || keySize != f->len || keyDecimals != f->dec)
              return std::nullopt;
            s.op = Op::NumericKey;
            break;
          case 'D':
            if (!single || keyType != 'D') return std::nullopt;
            s.op = Op::DateText;
            break;
          case 'L':
            if (!single || keyType != 'L') return std::nullopt;
            s.op = Op::Logical;
            break;
          default: return std::nullopt;
        }
        break;
    }
    bool text = s.op != Op::NumericKey && s.op != Op::Logical &&
                !(p.kind == Kind::Field && f && f->type == 'D');
    if (text && keyType != 'C') return std::nullopt;
    k.steps_.push_back(std::move(s));
  }
  return k;
}

bool DirectKey::build(const uint8_t* record, std::string& out) const {
  out.clear();
  for (const Step& s : steps_) {
    const uint8_t* f = record + s.offset;
    const char* fc = reinterpret_cast<const char*>(f);
    switch (s.op) {
      case Op::Copy: out.append(fc, s.len); break;
      case Op::Upper: {
        size_t at = out.size();
        out.append(fc, s.len);
        host::upperInPlace(out.data() + at, s.len);
        break;
      }
      case Op::Literal: out.append(s.text); break;
      case Op::DeletedChoice: out.append(record[0] == kDbfDeletedFlag ? s.text : s.other); break;
      case Op::NumberText: {
        bool negative;
        if (!canonicalNumber(f, s.len, s.dec, &negative)) return false;
        out.append(fc, s.len);
        break;
      }
      case Op::NumericKey: {
        bool negative;
        if (!canonicalNumber(f, s.len, s.dec, &negative) || negative) return false;
        size_t at = out.size();
        out.append(fc, s.len);
        for (size_t i = at; i < out.size() && out[i] == ' '; ++i) out[i] = '0';
        break;
      }
      case Op::DateText: {
        std::string_view bytes(fc, kDateLen);
        if (host::dtos(host::stod(bytes)) != bytes) return false;
        out.append(bytes);
        break;
      }
      case Op::Logical: {
        uint8_t c = f[0];
        out.push_back(c == 'T' || c == 't' || c == 'Y' || c == 'y' ? 'T' : 'F');
        break;
      }
    }
  }
  out.resize(static_cast<size_t>(keySize_), ' ');
  return true;
}

}  // namespace host::rdd

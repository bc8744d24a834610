#include "host/rdd/order_list.h"

#include <cmath>

#include "host/item/dates.h"
#include "host/item/numtext.h"
#include "host/rdd/rdd_errors.h"

namespace host::rdd {

namespace {

// Numeric key text: the number's text with leading blanks made '0'; for a negative number the
// '-' becomes '0' and each digit after it becomes kNegativeMirror - c ('0' -> ',', '9' -> '#'),
// so negative values sort below positive ones and larger magnitudes lower.
constexpr int kNegativeMirror = 92;

// The key text of a non-negative number below 10^12 units of its last decimal: its digits,
// rounded as the general formatter rounds them, zero-filled to the key size, which is what
// the general path below makes of it (keys must come out the same whichever path made them).
// False when the general path is needed.
bool plainNumericKey(double value, int size, int decimals, std::string& out) {
  uint64_t units;
  if (!(value >= 0) || !roundedUnits(value, decimals, units)) return false;
  char digits[24];  // at most 16 digits and the point, last digit first
  int n = 0;
  for (int k = 0; units > 0 || k <= decimals; ++k) {  // at least one digit before the point
    if (k == decimals && decimals > 0) digits[n++] = '.';
    digits[n++] = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  if (n > size) return false;  // does not fit: the general path fills it with '*'
  out.assign(static_cast<size_t>(size - n), '0');
  while (n > 0) out.push_back(digits[--n]);
  return true;
}

std::string numericKey(double value, int size, int decimals) {
  std::string t;
  if (plainNumericKey(value, size, decimals, t)) return t;
  t = numToText(value, size, decimals);
  bool mirror = false;
  for (char& c : t) {
    if (c == ' ') {
      c = '0';
    } else if (c == '-') {
      c = '0';
      mirror = true;
    } else if (mirror && c >= '0' && c <= '9') {
      c = static_cast<char>(kNegativeMirror - c);
    }
  }
  return t;
}

void fit(std::string& s, int size) {
  if (static_cast<int>(s.size()) > size) s.resize(size);
  else if (static_cast<int>(s.size()) < size) s.append(size - s.size(), ' ');
}

}  // namespace

void raiseIndexError(const NtxError& e) {
  using Failure = NtxError::Failure;
  switch (e.failure()) {
    case Failure::Malformed: raiseCorruption(e.file(), e.problem()); break;
    case Failure::Write: raiseWriteError(e.file(), e.dosError(), e.problem()); break;
    case Failure::Create: raiseCreateError(e.file(), e.dosError(), kSubCreateIndex); break;
    case Failure::Open: raiseOpenError(e.file(), e.dosError(), kSubOpenIndex); break;
    case Failure::Read:
    case Failure::Lock: raiseReadError(e.file(), e.dosError(), e.problem()); break;
  }
}

void OrderList::add(std::unique_ptr<Order> order) {
  orders_.push_back(std::move(order));
  if (controlling_ == 0) controlling_ = count();
}

void OrderList::remove(int n) {
  if (n < 1 || n > count()) return;
  orders_.erase(orders_.begin() + (n - 1));
  if (controlling_ == n) controlling_ = 0;
  else if (controlling_ > n) --controlling_;
}

void OrderList::clear() {
  orders_.clear();
  controlling_ = 0;
}

std::optional<std::string> OrderList::keyBytes(const Item& value, char keyType, int keySize,
                                               int keyDecimals) {
  std::string s;
  switch (value.type()) {
    case Item::Type::Character: s = value.textCopy(); break;
    case Item::Type::Numeric:
      if (keyType == 'N') s = numericKey(value.asDouble(), keySize, keyDecimals);
      else s = numToText(value.asDouble(), keySize, keyDecimals);
      break;
    case Item::Type::Date: s = dtos(value.asDate()); break;
    case Item::Type::Logical: s = value.asLogical() ? "T" : "F"; break;
    default: return std::nullopt;
  }
  fit(s, keySize);
  return s;
}

std::optional<std::string> OrderList::recordKey(const Order& o, const uint8_t* record) {
  if (o.forBlock.isBlock()) {
    Item ok = o.forBlock.eval();
    if (!(ok.isLogical() && ok.asLogical())) return std::nullopt;
  }
  return rawKey(o, record);
}

std::optional<std::string> OrderList::rawKey(const Order& o, const uint8_t* record) {
  std::string key;
  if (o.direct && o.direct->build(record, key)) return key;
  const NtxDefinition& d = o.file->definition();
  return keyBytes(o.keyBlock.eval(), o.keyType, d.keySize, d.keyDecimals);
}

std::optional<std::string> OrderList::seekBytes(const Order& o, const Item& value) {
  const NtxDefinition& d = o.file->definition();
  if (value.isText()) {
    std::string s = value.textCopy();
    if (s.size() > d.keySize) s.resize(d.keySize);
    return s;
  }
  return keyBytes(value, o.keyType, d.keySize, d.keyDecimals);
}

}  // namespace host::rdd

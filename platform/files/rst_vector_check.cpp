#include "platform/files/rst_vector_check.h"

namespace I2 {
namespace Utils {

namespace {

class NoVectorYet : public RstVectorCheck {
 public:
  CUrError IsValid(const std::string&, bool& valid, std::string&) override {
    valid = false;
    return CUrError::Success();
  }
};

RstVectorCheck& BuiltIn() {
  static NoVectorYet check;
  return check;
}

Seam<RstVectorCheck>& TheSeam() {
  static Seam<RstVectorCheck> seam(&BuiltIn);
  return seam;
}

}  // namespace

CUrError IsRstVectorValid(const std::string& directory, bool& valid, std::string& text) {
  valid = false;
  return TheSeam().Current().IsValid(directory, valid, text);
}

ScopedRstVectorCheck::ScopedRstVectorCheck(RstVectorCheck& check) : m_scope(TheSeam(), check) {}

ScopedRstVectorCheck::~ScopedRstVectorCheck() = default;

}  // namespace Utils
}  // namespace I2

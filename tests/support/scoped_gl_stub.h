// Replaces one of GLEW's loaded entry points for the life of the object, so a
// test can count or forbid the calls that go through it.
#pragma once

namespace testsupport {

template <typename Fn>
class ScopedGlStub {
 public:
  ScopedGlStub(Fn& slot, Fn stub) : slot_(slot), saved_(slot) { slot_ = stub; }
  ~ScopedGlStub() { slot_ = saved_; }
  ScopedGlStub(const ScopedGlStub&) = delete;
  ScopedGlStub& operator=(const ScopedGlStub&) = delete;
  Fn original() const { return saved_; }

 private:
  Fn& slot_;
  Fn saved_;
};

}  // namespace testsupport

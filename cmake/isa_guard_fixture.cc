// The check of the shipped binaries' instructions, checked itself: one loop built with AVX2
// twice, once in a namespace its test allows and once in one it does not.
namespace isa_fixture {

namespace dispatched {
void add(float* a, const float* b, int n) {
  for (int i = 0; i < n; ++i) a[i] += b[i];
}
}  // namespace dispatched

namespace stray {
void add(float* a, const float* b, int n) {
  for (int i = 0; i < n; ++i) a[i] += b[i];
}
}  // namespace stray

}  // namespace isa_fixture

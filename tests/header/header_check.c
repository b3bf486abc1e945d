/* Compiled, never run, in every dialect the public header promises, with no
   system header on the include path (tests/header/CMakeLists.txt). */
#include "zarndsnd.h"
#include "expected_version.h"

#if ZARNDSND_VERSION_MAJOR != EXPECTED_VERSION_MAJOR || ZARNDSND_VERSION_MINOR != EXPECTED_VERSION_MINOR || \
    ZARNDSND_VERSION_PATCH != EXPECTED_VERSION_PATCH || ZARNDSND_VERSION_BUILD != EXPECTED_VERSION_BUILD
#error "zarndsnd.h's version macros are not the build's version"
#endif

/* Each dialect can name the functions through pointers of their own type. */
typedef int(DSNDAPI* PlayFunction)(DSNDSOUND sound, int loop);
typedef unsigned int(DSNDAPI* GetFrequencyFunction)(DSNDSOUND sound);

int header_check_uses(PlayFunction play, GetFrequencyFunction get_frequency);
int header_check_uses(PlayFunction play, GetFrequencyFunction get_frequency) {
    return play == 0 || get_frequency == 0;
}

#if defined(__cplusplus) && __cplusplus >= 201103L
constexpr bool SameText(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || SameText(a + 1, b + 1));
}
static_assert(SameText(ZARNDSND_VERSION_STRING, EXPECTED_VERSION_STRING),
              "ZARNDSND_VERSION_STRING is not the build's version");
static_assert(noexcept(DSoundIsPlaying(nullptr)), "the functions are declared noexcept");
#endif

/* Before C++11 (gcc, clang and clang-cl have C++98) DSND_NOEXCEPT is
   empty; MSVC's own dialects say theirs in _MSVC_LANG. */
#if defined(__cplusplus) && __cplusplus < 201103L && !defined(_MSVC_LANG)
#define HEADER_CHECK_TEXT(x) #x
#define HEADER_CHECK_EXPANDED(x) HEADER_CHECK_TEXT(x)
typedef char header_check_noexcept_is_empty[sizeof HEADER_CHECK_EXPANDED(DSND_NOEXCEPT) == 1 ? 1 : -1];
#endif

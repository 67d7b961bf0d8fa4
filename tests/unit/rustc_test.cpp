// Reading the compiler version from what `rustc -vV` prints: real outputs and broken ones.
#include "version/rustc.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace cobaltfence {
namespace {

// The build reads its text at compile time: a wrong reading there is a compile error.
static_assert(rustc::read("release: 1.86.0-nightly\ncommit-date: 2025-01-09\n").version.channel ==
              Channel::Nightly(Date{2025, 1, 10}));
// Two numbers are not enough: `1.80` has no patch, so the reading is refused. The missing commit
// date is not the cause, since a nightly release without one still reads.
static_assert(!rustc::read("release: 1.80\n").ok);

// Takes the length from the string, so a table entry reaches the reader up to its first NUL and
// without a count of the terminator.
rustc::Reading read(const std::string& text) {
  return rustc::read(text.data(), text.size());
}

// The date given here is the expected nightly date, one day after the `commit-date` in the text.
// The parameter types match what `Date` is built from, so the braces need no narrowing.
Channel nightly(std::uint16_t y, std::uint8_t m, std::uint8_t d) {
  return Channel::Nightly(Date{y, m, d});
}

// The `release:` line decides the version: several cases have no leading `rustc` line and still
// read. Field order does not matter either, as the impossible commit date stands before its
// release.
TEST(Rustc, ReadsRealOutputs) {
  struct Case {
    const char* name;
    const char* output;
    // Both numbers are 16 bits wide, so the `large numbers` case sits at the top of the range, and
    // 65536 is among the refused outputs below.
    std::uint16_t minor, patch;
    Channel channel;
  };
  const Case cases[] = {
      {"stable",
       "rustc 1.95.0 (59807616e 2026-04-14)\nbinary: rustc\n"
       "commit-hash: 59807616e1fa2540724bfbac14d7976d7e4a3860\ncommit-date: 2026-04-14\n"
       "host: x86_64-unknown-linux-gnu\nrelease: 1.95.0\nLLVM version: 22.1.2\n",
       95, 0, Channel::Stable()},
      {"beta.N",
       "rustc 1.85.0-beta.7 (4ec3b5b4d 2025-02-09)\nbinary: rustc\n"
       "commit-hash: 4ec3b5b4d0ed8c8aae6e0cd9e1cb2bbc1d4b4c3f\ncommit-date: 2025-02-09\n"
       "host: aarch64-apple-darwin\nrelease: 1.85.0-beta.7\nLLVM version: 19.1.7\n",
       85, 0, Channel::Beta()},
      {"beta without a number",
       "rustc 1.34.0-beta\nrelease: 1.34.0-beta\ncommit-date: 2019-03-01\n", 34, 0,
       Channel::Beta()},
      {"nightly: the day after the commit date",
       "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\nbinary: rustc\n"
       "commit-hash: e50aa6fba4e63ab34c72bf9acfd2c307c1155d1a\ncommit-date: 2026-05-19\n"
       "host: x86_64-unknown-linux-gnu\nrelease: 1.97.0-nightly\nLLVM version: 22.1.4\n",
       97, 0, nightly(2026, 5, 20)},
      {"dev",
       "rustc 1.87.0-dev\nbinary: rustc\ncommit-hash: unknown\ncommit-date: unknown\n"
       "host: x86_64-unknown-linux-gnu\nrelease: 1.87.0-dev\nLLVM version: 20.1.1\n",
       87, 0, Channel::Dev()},
      {"a distribution's build, no commit info",
       "rustc 1.63.0\nbinary: rustc\ncommit-hash: unknown\ncommit-date: unknown\n"
       "host: x86_64-unknown-linux-gnu\nrelease: 1.63.0\nLLVM version: 14.0.6\n",
       63, 0, Channel::Stable()},
      {"Debian's rustc-web, built from a source tarball",
       "rustc 1.96.0 (ac68faa20 2026-05-25) (built from a source tarball)\nbinary: rustc\n"
       "commit-hash: ac68faa20c58cbccd01ee7208bf3b6e93a7d7f96\ncommit-date: 2026-05-25\n"
       "host: x86_64-unknown-linux-gnu\nrelease: 1.96.0\nLLVM version: 22.1.8\n",
       96, 0, Channel::Stable()},
      {"a distribution's suffix on the release",
       "rustc 1.75.0 (82e1608df 2023-12-21) (Fedora 1.75.0-1.fc39)\n"
       "release: 1.75.0-1.fc39\ncommit-date: 2023-12-21\n",
       75, 0, Channel::Stable()},
      {"a suffix after a space, CRLF line ends, extra lines",
       "rustc 1.70.1 (built from a source tarball)\r\nbinary: rustc\r\nfeatures: x\r\n"
       "release: 1.70.1 (built from a source tarball)\r\nsomething-new: 1\r\n",
       70, 1, Channel::Stable()},
      {"nightly without a commit date is dev",
       "rustc 1.80.0-nightly\nbinary: rustc\ncommit-hash: unknown\ncommit-date: unknown\n"
       "release: 1.80.0-nightly\n",
       80, 0, Channel::Dev()},
      {"nightly with no commit-date line at all", "release: 1.80.0-nightly\n", 80, 0,
       Channel::Dev()},
      {"nightly with an impossible commit date",
       "commit-date: 2025-02-30\nrelease: 1.86.0-nightly\n", 86, 0, Channel::Dev()},
      {"large numbers", "release: 1.65535.65535\n", 65535, 65535, Channel::Stable()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rustc::Reading r = read(c.output);
    // Stops the whole test at the first refused output, because the version is only worth
    // comparing when `ok` is set. The trace names the case.
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.version.minor, c.minor);
    EXPECT_EQ(r.version.patch, c.patch);
    EXPECT_TRUE(r.version.channel == c.channel);
  }
}

// A readable release is `1.minor.patch` with both numbers in 16 bits. The twenty-digit patch would
// overflow even a 64-bit integer, so it must be refused rather than wrapped to a small number. The
// version on the leading `rustc 1.95.0` line is no substitute for a missing release line.
TEST(Rustc, RefusesOutputsWithoutAReadableRelease) {
  const char* const cases[] = {
      "",
      "Segmentation fault (core dumped)\n",
      "rustc 1.95.0 (59807616e 2026-04-14)\nbinary: rustc\n",  // no release line
      "release:\n",
      "release: 2.0.0\n",
      "release: 1.80\n",
      "release: 1.x.0\n",
      "release: 1.65536.0\n",
      "release: 1.80.99999999999999999999\n",
      "release-channel: 1.80.0\n",  // a field whose name only starts with `release`
  };
  for (const char* output : cases) {
    SCOPED_TRACE(output);
    // Not fatal, so one output wrongly accepted does not hide the rest.
    EXPECT_FALSE(read(output).ok);
  }
}

// Only the given bytes are read: a text with no terminating zero, or with one inside, reads the
// same as its copy would.
TEST(Rustc, ReadsOnlyTheGivenBytes) {
  const char text[] = "release: 1.80.0-nightly\ncommit-date: 2025-01-09\n";
  // The cut falls just after the first newline, so a valid commit date lies in memory directly
  // past the range given to the reader.
  const std::size_t cut = std::strlen("release: 1.80.0-nightly\n");
  // Calls the reader directly, as the helper above would always pass the full length.
  const rustc::Reading r = rustc::read(text, cut);
  ASSERT_TRUE(r.ok);
  // Reading past the cut would find 2025-01-09 and give the nightly of 2025-01-10. Dev shows that
  // the date was not seen.
  EXPECT_TRUE(r.version.channel == Channel::Dev());
  // Cut inside the minor number, the text is `1.8` with no patch. Reading on would complete it to
  // `1.80.0-nightly` and succeed.
  EXPECT_FALSE(rustc::read(text, std::strlen("release: 1.8")).ok);
}

// The nightly's date is the day after the commit: across month ends, year ends and leap days.
TEST(Rustc, NightlyDateIsTheDayAfterTheCommit) {
  struct Case {
    const char* commit;
    Channel channel;
  };
  // 2100 is no leap year but 2000 is, by the century rule. The date needs two-digit months and
  // dashes, and a malformed or impossible one gives Dev. The last row carries into year 10000,
  // which a 16-bit year holds though the text form has four digits.
  const Case cases[] = {
      {"2025-01-09", nightly(2025, 1, 10)}, {"2025-01-31", nightly(2025, 2, 1)},
      {"2025-02-28", nightly(2025, 3, 1)},  {"2024-02-28", nightly(2024, 2, 29)},
      {"2024-02-29", nightly(2024, 3, 1)},  {"2100-02-28", nightly(2100, 3, 1)},
      {"2000-02-28", nightly(2000, 2, 29)}, {"2025-04-30", nightly(2025, 5, 1)},
      {"2025-06-30", nightly(2025, 7, 1)},  {"2025-09-30", nightly(2025, 10, 1)},
      {"2025-11-30", nightly(2025, 12, 1)}, {"2025-12-31", nightly(2026, 1, 1)},
      {"2025-13-01", Channel::Dev()},       {"2025-04-31", Channel::Dev()},
      {"2023-02-29", Channel::Dev()},       {"2025-1-09", Channel::Dev()},
      {"2025-01-0x", Channel::Dev()},       {"20250109", Channel::Dev()},
      {"9999-12-31", nightly(10000, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commit);
    // The release is the same nightly in each row, so only the commit date can change the channel.
    const rustc::Reading r =
        read(std::string("release: 1.86.0-nightly\ncommit-date: ") + c.commit + "\n");
    // Holds for the bad dates too: they cost the nightly its date, not the reading its success.
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.version.channel == c.channel);
  }
}

}  // namespace
}  // namespace cobaltfence

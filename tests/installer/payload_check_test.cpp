// The payload's check: the record of digests the build writes, read strictly, and the three
// resources read through the services and compared with it.
#include "installer/payload_check.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/installer/fake_system_services.h"
#include "installer/sha256.h"
#include "platform/headless/headless_window_system.h"

namespace tarvix {
namespace {

// Three distinct 64-character lowercase digits, so each refused record below fails only on its
// layout or its set of ids, never on the digests themselves.
const std::string kA(64, 'a'), kB(64, 'b'), kC(64, 'c');

TEST(DigestRecordTest, OneLineForEachPayloadResourceAndNothingElse) {
  const auto digests = ReadDigestRecord("101 " + kA + "\n102 " + kB + "\n103 " + kC + "\n");
  ASSERT_TRUE(digests.has_value());
  EXPECT_EQ(*digests, (std::map<int32_t, std::string>{{101, kA}, {102, kB}, {103, kC}}));
  // Any order, and CR LF line ends.
  EXPECT_TRUE(ReadDigestRecord("103 " + kC + "\r\n101 " + kA + "\r\n102 " + kB + "\r\n").has_value());

  // This record lacks only resource 103, so each refused case adds a bad or extra line, or breaks
  // the one that would complete it.
  const std::string good = "101 " + kA + "\n102 " + kB + "\n";
  const std::string refused[] = {
      "",
      good,                                                   // 103 missing
      good + "103 " + kC,                                     // no line end
      good + "103 " + kC + "\n104 " + kA + "\n",              // a resource that is not the payload's
      good + "103 " + kC + "\n101 " + kA + "\n",              // a line twice
      good + "103 " + std::string(64, 'C') + "\n",            // upper case
      good + "103 " + kC.substr(1) + "\n",                    // 63 digits
      good + "103 " + kC + "0\n",                             // 65 digits
      good + "103  " + kC + "\n",                             // two spaces
      good + "103 " + kC.substr(1) + "g\n",                   // not hexadecimal
      good + "+103 " + kC + "\n",                             // not a plain number
      good + "\n103 " + kC + "\n",                            // an empty line
  };
  for (const std::string& record : refused) {
    // The trace prints the record that was wrongly accepted.
    SCOPED_TRACE(record);
    EXPECT_FALSE(ReadDigestRecord(record).has_value());
  }
}

class PayloadCheckTest : public ::testing::Test {
 protected:
  PayloadCheckTest() {
    fake.SetResource(101, "CUSTOM", "MZ extractor");
    fake.SetResource(102, "CUSTOM", std::string("7z\xBC\xAF\x27\x1C", 6) + std::string(100000, '\x5A'));
    fake.SetResource(103, "CUSTOM", "MZ library");
    // The record is built from bytes read through the fake, in the pieces it hands out, so its
    // digests match exactly what CheckPayload will read.
    std::string record;
    for (const int32_t id : {101, 102, 103}) {
      std::string bytes;
      fake.ReadResource(id, "CUSTOM", [&](std::span<const uint8_t> piece) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      });
      record += std::to_string(id) + " " + HexOf(Sha256Of(bytes)) + "\n";
    }
    // Resource 104 carries the record, which CheckPayload reads before any resource it checks.
    fake.SetResource(104, "CUSTOM", record);
    // Clearing the log keeps the setup's own reads out of the expected call lists.
    fake.ClearCalls();
  }
  // Declared before `fake` because members start in declaration order and `fake` takes this
  // object's address.
  HeadlessWindowSystem windows;
  FakeSystemServices fake{&windows};
};

TEST_F(PayloadCheckTest, IntactPayloadIsReadThroughTheServicesAndPasses) {
  const PayloadCheck check = CheckPayload(fake);
  EXPECT_TRUE(check.intact) << check.finding;
  // The byte count is 12 for "MZ extractor", 6 + 100000 for resource 102 and 10 for "MZ library",
  // which totals 100028.
  EXPECT_EQ(check.bytes, 12u + 100006u + 10u);
  EXPECT_EQ(check.finding, "3 resources, 100028 bytes, as recorded");
  // The record is read first, then each resource in ascending id.
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"ReadResource 104 CUSTOM -> true", "ReadResource 101 CUSTOM -> true",
                                                    "ReadResource 102 CUSTOM -> true",
                                                    "ReadResource 103 CUSTOM -> true"}));
}

TEST_F(PayloadCheckTest, EveryDamagedResourceIsNamedWithItsDigest) {
  // Changing one letter keeps the length but changes the digest.
  fake.SetResource(101, "CUSTOM", "MZ extractoR");
  fake.SetResource(103, "CUSTOM", "");
  const PayloadCheck check = CheckPayload(fake);
  EXPECT_FALSE(check.intact);
  // A find position of 0 means the finding starts with 101's actual and recorded digests, then
  // 103's, in id order.
  EXPECT_EQ(check.finding.rfind("resource 101 has the SHA-256 " + HexOf(Sha256Of("MZ extractoR")) + ", recorded " +
                                    HexOf(Sha256Of("MZ extractor")) + "; resource 103 has the SHA-256 " +
                                    HexOf(Sha256Of("")),
                                0),
            0u)
      << check.finding;
  // The intact resource 102 goes unmentioned.
  EXPECT_EQ(check.finding.find("resource 102"), std::string::npos);
}

TEST_F(PayloadCheckTest, AnUnreadableOrOversizedRecordFailsTheCheck) {
  // Failing the first read refuses the record itself.
  fake.FailAt("ReadResource");
  EXPECT_EQ(CheckPayload(fake).finding, "the digest record (resource 104) is missing or cannot be read");
  // One byte past the limit is reported as not being a record, not as unreadable.
  fake.SetResource(104, "CUSTOM", std::string(kPayloadDigestRecordLimit + 1, '\n'));
  const PayloadCheck check = CheckPayload(fake);
  EXPECT_FALSE(check.intact);
  EXPECT_EQ(check.finding, "the digest record (resource 104) is not a record of the payload's digests");
  fake.FailAt("ReadResource", 2);  // the record, then 101
  // The record's digests match none of the resources, so the check carries on past the failed 101
  // and reports 102's differing digest.
  fake.SetResource(104, "CUSTOM", "101 " + kA + "\n102 " + kB + "\n103 " + kC + "\n");
  EXPECT_EQ(CheckPayload(fake).finding.rfind("resource 101 is missing or cannot be read; resource 102 has", 0), 0u);
}

}  // namespace
}  // namespace tarvix

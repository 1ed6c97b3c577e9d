/*
 * Checks tk::Sha256 against the FIPS 180 vectors by comparing tk::HexUpper of each digest with its
 * upper-case hex text; the empty and million-byte inputs cover the padding-only and many-block
 * paths.
 */
#include <gtest/gtest.h>

#include "Sha256.h"

TEST(Sha256, Fips180Vectors) {
  struct Case { std::string input; const char* digest; } cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {std::string(1000000, 'a'),
       "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  for (const Case& c : cases) EXPECT_EQ(tk::HexUpper(tk::Sha256(c.input)), c.digest);
}

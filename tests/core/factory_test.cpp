// The factory's table of application types, the flags each class sets and
// the file-system path rules.

#include <gtest/gtest.h>

#include <memory>
#include <typeindex>
#include <typeinfo>

#include "agents/idx_azure_ad_app.h"
#include "agents/idx_cloud_paas_app.h"
#include "agents/idx_dynamic365_app.h"
#include "agents/idx_lucene_vsa_app.h"
#include "agents/idx_lucene_vsa_vm_app.h"
#include "agents/idx_onedrive_app.h"
#include "agents/idx_sharepoint_app.h"
#include "agents/idx_teams_app.h"
#include "core/idx_app_factory.h"
#include "exchange/idx_exchange_app.h"
#include "fs/idx_lucene_fs_variants.h"

namespace I2 {
namespace {

// One expected row of the factory's table. The class is held as a type_index because a type_info
// itself cannot be copied into a struct.
struct FactoryCase {
  unsigned long appType;
  std::type_index cls;
  bool browseBypass;
  int webClientMode;  // -1: not of the file-system family
};

// Many numbers share a class, such as 1 and 11 for Windows, so each number needs its own row.
// Browse bypass is set in two rows, 78 and 200118.
const FactoryCase kFactoryCases[] = {
    {137, typeid(IdxExchangeApp), false, -1},
    {200115, typeid(IdxCloudPaaSApp), false, 2},
    {78, typeid(IdxSharePointApp), true, 2},
    {1, typeid(IdxLuceneWinFSApp), false, 2},
    {11, typeid(IdxLuceneWinFSApp), false, 2},
    {33, typeid(IdxLuceneWinFSApp), false, 2},
    {34, typeid(IdxLuceneWinFSApp), false, 2},
    {42, typeid(IdxLuceneWinFSApp), false, 2},
    {43, typeid(IdxLuceneWinFSApp), false, 2},
    {17, typeid(IdxLuceneUnixFSApp), false, 2},
    {18, typeid(IdxLuceneUnixFSApp), false, 2},
    {19, typeid(IdxLuceneUnixFSApp), false, 2},
    {20, typeid(IdxLuceneUnixFSApp), false, 2},
    {21, typeid(IdxLuceneUnixFSApp), false, 2},
    {29, typeid(IdxLuceneUnixFSApp), false, 2},
    {36, typeid(IdxLuceneUnixFSApp), false, 2},
    {38, typeid(IdxLuceneUnixFSApp), false, 2},
    {63, typeid(IdxLuceneUnixFSApp), false, 2},
    {64, typeid(IdxLuceneUnixFSApp), false, 2},
    {74, typeid(IdxLuceneUnixFSApp), false, 2},
    {106, typeid(IdxLuceneVSAApp), false, 2},
    {200108, typeid(IdxLuceneVSAVMApp), false, 2},
    {139, typeid(IdxAzureADApp), false, 3},
    {200118, typeid(IdxOneDriveApp), true, 2},
    {200127, typeid(IdxDynamic365App), false, 3},
    {200128, typeid(IdxTeamsApp), false, 3},
};

TEST(AppFactoryTest, EachListedTypeGivesItsClassWithItsFlags) {
  for (const FactoryCase& c : kFactoryCases) {
    SCOPED_TRACE(c.appType);
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(c.appType));
    ASSERT_NE(app, nullptr);
    // typeid on a reference to a polymorphic object gives its dynamic class; the named reference
    // keeps the smart pointer's operator call out of the typeid operand.
    const IdxLuceneApp& made = *app;
    // Compares the exact class, where a dynamic_cast would also accept a class derived from the
    // expected one.
    EXPECT_EQ(std::type_index(typeid(made)), c.cls);
    EXPECT_EQ(app->getAppType(), c.appType);
    EXPECT_TRUE(app->deferredPlayback());
    EXPECT_EQ(app->browseBypass(), c.browseBypass);
    // A new object is not yet bound to a stream, a collection or a job.
    EXPECT_EQ(app->streamId(), "");
    EXPECT_EQ(app->getCollectionName(), "");
    EXPECT_EQ(app->GetJobInfoObject(), nullptr);
    auto* fsApp = dynamic_cast<IdxLuceneFSApp*>(app.get());
    if (c.webClientMode < 0) {
      // For 137 the cast itself must fail: that class lies outside the file-system family and has
      // no web client mode to compare.
      EXPECT_EQ(fsApp, nullptr);
    } else {
      ASSERT_NE(fsApp, nullptr);
      EXPECT_EQ(static_cast<int>(fsApp->webClientMode()), c.webClientMode);
    }
  }
}

TEST(AppFactoryTest, UnlistedTypesGiveNone) {
  // Mostly neighbours of listed numbers, such as 16 beside 17 and 138 between 137 and 139. The
  // last value is 2^32 + 17: cut to 32 bits it would become 17 and wrongly give the Unix class.
  for (unsigned long appType : {0ul, 2ul, 138ul, 16ul, 200116ul, 0xFFFFFFFFul, 0x100000011ul}) {
    SCOPED_TRACE(appType);
    EXPECT_EQ(CreateIdxLuceneApp(appType), nullptr);
  }
}

TEST(FileSystemAppTest, DelimiterAndCaseRulePerClass) {
  struct Case {
    unsigned long appType;
    char delimiter;
    bool caseSensitive;
  };
  // Neither class nor delimiter settles the case rule: 63 is of the same Unix class as 17 but
  // ignores case, and 200118 uses a backslash yet is case-sensitive.
  const Case cases[] = {
      {1, '\\', false},  {11, '\\', false}, {43, '\\', false},
      {17, '/', true},   {74, '/', true},   {64, '/', true},
      {63, '/', false},
      {139, '/', false}, {200115, '/', false}, {106, '\\', false}, {200108, '\\', false},
      {78, '\\', false}, {200118, '\\', true}, {200127, '/', false}, {200128, '/', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appType);
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(c.appType));
    auto* fsApp = dynamic_cast<IdxLuceneFSApp*>(app.get());
    // The cast of a null object is null too, so this stops the test both for an unlisted type and
    // for a class outside the family.
    ASSERT_NE(fsApp, nullptr);
    EXPECT_EQ(fsApp->GetDelimiter(), c.delimiter);
    EXPECT_EQ(fsApp->GetIsCaseSensitive(), c.caseSensitive);
  }
}

TEST(FileSystemAppTest, OnlyWindowsAndUnixSkipJobTypes) {
  struct Case {
    unsigned int jobType;
    bool skipped;
  };
  // 0x501 is 0x400, 0x100 and 0x1 together, so comparing with the three single values would miss
  // it. 0 and 0x2 have none of these bits and are played back.
  const Case cases[] = {{0, false},    {0x2, false},  {0x1, true},
                        {0x100, true}, {0x400, true}, {0x501, true}};
  for (unsigned long appType : {1ul, 17ul}) {
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(appType));
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << appType << " job type " << c.jobType);
      EXPECT_EQ(app->ShouldSkipPlayback(c.jobType), c.skipped);
    }
  }
  // 106, 200118 and 139 are of the file-system family too but skip nothing, not even 0x501, so the
  // skipping is no trait of the family as a whole.
  for (unsigned long appType : {137ul, 106ul, 200118ul, 139ul}) {
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(appType));
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << appType << " job type " << c.jobType);
      EXPECT_FALSE(app->ShouldSkipPlayback(c.jobType));
    }
  }
}

}  // namespace
}  // namespace I2

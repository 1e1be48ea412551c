/*
 * Checks the message classes from two sides: fields held in memory, which are set, read, copied,
 * moved and compared, and their XML form, written by Serialize, ToString and ToXml and read by
 * FromXml, FromPeerXml, ParseAnyMessage, ParseAnyPeerAnswer and DecodeAny. Most XML tests send a
 * message or a literal document through a writer or a reader and compare the outcome with Equals,
 * a single field or the exact text. Refused input shows as error number 22, often together with a
 * word that the error text must hold, while wrong use of a field shows as std::logic_error. The
 * tests share no state, since SamplePlayBack builds its message afresh on each call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/message/lx_message_base.h"
#include "platform/message/xml_decoder.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/base/ur_error.h"
#include "platform/messages/api.h"
#include "support/address_space_limit.h"

namespace {

using databrowse::BrowseRequest;
using Indexing::PlayBackReq;
using Indexing::StreamInfo;

// Taking the number out lets an assertion tell error 22 from other errors and print the number it
// got, which IsError() alone would not do.
int ErrNo(const CUrError& err) { return FXErrorUtil::GetErrNo(err); }

// A playback request with a nested stream, a text list and a message list.
PlayBackReq SamplePlayBack() {
  PlayBackReq req;
  req.SetInt32(PlayBackReq::kRequestType, 1);
  // The path holds the markup characters, a quote, a line feed and a tab. A writer that left the
  // last two raw would fail the round trip, because raw white space in an attribute reads back as
  // spaces.
  req.SetString(PlayBackReq::kPath, "/logs/a & b <c> \"d\"\n\ttab");
  // Largest 32-bit value: it shows up as -1 if it passes through a signed type on the way.
  req.SetUInt32(PlayBackReq::kReconTaskId, 0xFFFFFFFFu);
  // GetMessage makes the sub-message on first use and returns it as the base class. The cast holds
  // only because this field is made as a StreamInfo, which CopiesAreDeepAndKeepTheClass checks
  // with a dynamic_cast.
  StreamInfo& stream = static_cast<StreamInfo&>(req.GetMessage(PlayBackReq::kStreamInfo));
  // 18446744073709551615, which a reader working in int64 could not hold.
  stream.SetUInt64(StreamInfo::kJobId, 0xFFFFFFFFFFFFFFFFull);
  stream.SetString(StreamInfo::kStreamId, "stream-7");
  stream.SetString(StreamInfo::kClientName, "");  // set but empty
  stream.GetMessage(StreamInfo::kDatabase).SetString(databrowse::DatabaseInfo::kDbName, "db\xC3\xA9");
  LxMessageBase& recon = req.GetMessage(PlayBackReq::kReconstruction);
  recon.SetInt32(Indexing::IdxReconstructionInfo::kRecoveryPoint, -5);
  // The empty text in the middle has to survive as an item of its own; if it were dropped, the
  // list would shrink to two and "G3" would move from index 2 to 1.
  recon.GetTextList(Indexing::IdxReconstructionInfo::kMailboxGuids) = {"G1", "", "G3"};
  // The two entries differ in their guid so that a swapped or doubled entry is noticed by the
  // tests that compare lists.
  recon.AddToList(Indexing::IdxReconstructionInfo::kSubclients)
      .SetString(KwEntities::SubClientEntity::kGuid, "first");
  recon.AddToList(Indexing::IdxReconstructionInfo::kSubclients)
      .SetString(KwEntities::SubClientEntity::kGuid, "second");
  return req;
}

// Getters for plain values return 0 or an empty text for an unset field, so Has is the way to tell
// "unset" from "set to zero". The order matters here: the checks for absence come first because
// the GetMessage chain further down changes the message.
TEST(MessageFields, AbsentFieldsReadEmpty) {
  BrowseRequest req;
  EXPECT_FALSE(req.Has(BrowseRequest::kOpType));
  EXPECT_EQ(req.GetInt64(BrowseRequest::kOpType), 0);
  EXPECT_EQ(req.GetString(BrowseRequest::kUser), "");
  EXPECT_EQ(req.GetStringView(BrowseRequest::kUser), "");
  // FindMessage only looks and makes nothing, so a null result must be expected on this path,
  // unlike with GetMessage.
  EXPECT_EQ(req.FindMessage(BrowseRequest::kHeader), nullptr);
  EXPECT_EQ(req.ListSize(BrowseRequest::kPaths), 0u);
  // Following an absent chain makes empty sub-messages.
  LxMessageBase& db = req.GetMessage(BrowseRequest::kHeader)
                          .GetMessage(databrowse::BrowseHeader::kReqInfo)
                          .GetMessage(databrowse::BrowseReqInfo::kIndexDb);
  EXPECT_EQ(db.GetString(databrowse::IndexDBInfo::kDbGroup), "");
  EXPECT_EQ(db.ListSize(databrowse::IndexDBInfo::kSubclients), 0u);
  // Following the chain was enough to set the header, although no field inside it was given a
  // value. Code that only wants to read should use FindMessage, or it leaves empty elements in the
  // message.
  EXPECT_TRUE(req.Has(BrowseRequest::kHeader));
  req.SetInt64(BrowseRequest::kOpType, 0);
  EXPECT_TRUE(req.Has(BrowseRequest::kOpType));  // set to 0 differs from unset
  req.Clear(BrowseRequest::kOpType);
  EXPECT_FALSE(req.Has(BrowseRequest::kOpType));
}

// A value is converted to the field's own kind when set and to the getter's type when read, so one
// stored value can read differently through different getters.
TEST(MessageFields, IntegerKindsConvertAsCpp) {
  StreamInfo s;
  s.SetInt64(StreamInfo::kJobType, -1);  // a uint32 field keeps the low 32 bits
  EXPECT_EQ(s.GetUInt32(StreamInfo::kJobType), 0xFFFFFFFFu);
  // The field stores 0xFFFFFFFF as unsigned, so widening to int64 gives 4294967295 and not -1.
  // Only the 32-bit signed getter on the next line sees the same bits as -1.
  EXPECT_EQ(s.GetInt64(StreamInfo::kJobType), 0xFFFFFFFFll);
  EXPECT_EQ(s.GetInt32(StreamInfo::kJobType), -1);
  s.SetInt32(StreamInfo::kFlags, -2);  // an int64 field sign-extends
  EXPECT_EQ(s.GetInt64(StreamInfo::kFlags), -2);
  EXPECT_EQ(s.GetUInt64(StreamInfo::kFlags), 0xFFFFFFFFFFFFFFFEull);
}

// Wrong use from C++ code throws std::logic_error, while bad XML comes back as a CUrError. Keeping
// the two apart means that a caller who handles error 22 does not hide a mistake in the program.
TEST(MessageFields, MisuseIsAProgrammingFault) {
  StreamInfo s;
  EXPECT_THROW(s.GetString(StreamInfo::kJobId), std::logic_error);       // wrong kind
  EXPECT_THROW(s.SetInt64(StreamInfo::kStreamId, 1), std::logic_error);  // wrong kind
  EXPECT_THROW(s.GetInt64(0x123456), std::logic_error);                  // not in the class
  // The field holds a message of one fixed class, so a message of another class is refused even
  // though both share the base class.
  EXPECT_THROW(s.SetMessage(StreamInfo::kDatabase, StreamInfo()), std::logic_error);
  PlayBackReq req;
  // The field is a single sub-message, and the list functions refuse it instead of treating it as
  // a list of one.
  EXPECT_THROW(req.ListAt(PlayBackReq::kStreamInfo, 0), std::logic_error);
  // The same call has been shown to throw at the top of the test, so this block does not pass
  // silently for want of an exception. It looks at the text, which must name the class for the
  // fault to be found from a log.
  try {
    s.GetString(StreamInfo::kJobId);
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("Indexing::StreamInfo"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("0x9a9b8"), std::string::npos);
  }
}

TEST(MessageFields, CopiesAreDeepAndKeepTheClass) {
  PlayBackReq original = SamplePlayBack();
  PlayBackReq copy = original;
  // The changes go two levels down, into a sub-message and into a list within another, because a
  // copy that shared its sub-messages would pass a check of the top level alone.
  copy.GetMessage(PlayBackReq::kStreamInfo).SetString(StreamInfo::kStreamId, "changed");
  copy.GetMessage(PlayBackReq::kReconstruction)
      .GetTextList(Indexing::IdxReconstructionInfo::kMailboxGuids)
      .push_back("more");
  EXPECT_EQ(original.FindMessage(PlayBackReq::kStreamInfo)->GetString(StreamInfo::kStreamId),
            "stream-7");
  EXPECT_EQ(original.FindMessage(PlayBackReq::kReconstruction)
                ->GetTextList(Indexing::IdxReconstructionInfo::kMailboxGuids)
                .size(),
            3u);
  // Clone is called where only the base class may be known, so it must rebuild the concrete class;
  // the dynamic_cast below fails if it slices.
  std::unique_ptr<LxMessageBase> clone = original.Clone();
  EXPECT_NE(dynamic_cast<PlayBackReq*>(clone.get()), nullptr);
  EXPECT_TRUE(clone->Equals(original));
  EXPECT_NE(dynamic_cast<StreamInfo*>(&copy.GetMessage(PlayBackReq::kStreamInfo)), nullptr);
  // Appending an entry of a list to the same list copies it first.
  LxMessageBase& recon = copy.GetMessage(PlayBackReq::kReconstruction);
  // The second argument refers to an entry inside the list that is about to grow. Growth may move
  // the entries, so the reference could dangle if the copy were made afterwards. The sample's two
  // entries become three.
  recon.AddToList(Indexing::IdxReconstructionInfo::kSubclients,
                  recon.ListAt(Indexing::IdxReconstructionInfo::kSubclients, 0));
  EXPECT_EQ(recon.ListSize(Indexing::IdxReconstructionInfo::kSubclients), 3u);
}

// Messages the reader makes keep their slots and texts in their own
// allocation: whatever is copied or moved out of them must not point back
// into it once they are gone.
TEST(MessageFields, ValuesTakenFromAParsedMessageOutliveIt) {
  const PlayBackReq original = SamplePlayBack();
  const std::string xml = original.ToString();
  // Each call gives a newly parsed message, needed because the steps below empty or destroy the
  // one before.
  const auto parse = [&xml]() {
    std::unique_ptr<LxMessageBase> msg;
    EXPECT_FALSE(ParseAnyMessage(xml, msg).IsError());
    return msg;
  };
  std::unique_ptr<LxMessageBase> parsed = parse();
  // This has to be an ASSERT: the static_casts that follow are undefined behaviour if the parsed
  // object is of another class.
  ASSERT_NE(dynamic_cast<PlayBackReq*>(parsed.get()), nullptr);
  // The move goes through the concrete class so that PlayBackReq's own move constructor runs. The
  // source must then read as unset, not as a second holder of the same values.
  PlayBackReq moved(std::move(static_cast<PlayBackReq&>(*parsed)));
  EXPECT_FALSE(parsed->Has(PlayBackReq::kPath));
  parsed = parse();
  PlayBackReq copied(static_cast<PlayBackReq&>(*parsed));
  PlayBackReq assigned;
  assigned = static_cast<PlayBackReq&>(*parsed);
  std::unique_ptr<LxMessageBase> clone = parsed->Clone();
  StreamInfo stream;
  // Only parts are moved out here, so this comes after the copies and the clone, which need the
  // whole message. A part taken from a parsed message is the harder case, since its slots may lie
  // in the allocation owned by the root.
  stream = std::move(static_cast<StreamInfo&>(parsed->GetMessage(PlayBackReq::kStreamInfo)));
  using Indexing::IdxReconstructionInfo;
  IdxReconstructionInfo recon(std::move(
      static_cast<IdxReconstructionInfo&>(parsed->GetMessage(PlayBackReq::kReconstruction))));
  // Destroys the parsed message and its allocation. The comparisons below mean something only
  // after this line, as a leftover pointer into the allocation would still read the right values
  // before it.
  parsed.reset();
  for (const PlayBackReq* msg : {&moved, &copied, &assigned}) EXPECT_TRUE(msg->Equals(original));
  EXPECT_TRUE(clone->Equals(original));
  EXPECT_TRUE(stream.Equals(*original.FindMessage(PlayBackReq::kStreamInfo)));
  EXPECT_TRUE(recon.Equals(*original.FindMessage(PlayBackReq::kReconstruction)));
  EXPECT_EQ(recon.ListAt(IdxReconstructionInfo::kSubclients, 1)
                .GetString(KwEntities::SubClientEntity::kGuid),
            "second");

  // A parsed message takes new values, is cleared and refilled in place.
  parsed = parse();
  parsed->SetString(PlayBackReq::kPath, "/other");
  EXPECT_EQ(parsed->GetString(PlayBackReq::kPath), "/other");
  parsed->ClearAll();
  EXPECT_FALSE(parsed->Has(PlayBackReq::kPath));
  ASSERT_FALSE(parsed->FromXml(xml).IsError());
  EXPECT_TRUE(parsed->Equals(original));
  // A repeated attribute makes the read fail midway, and the message must keep what it held before
  // the call, not "x" and not an empty path.
  EXPECT_TRUE(parsed->FromXml("<Indexing.PlayBackReq path=\"x\" path=\"y\"/>").IsError());
  EXPECT_TRUE(parsed->Equals(original));
  // Here a message built field by field is assigned over one that came from the reader, the
  // reverse of the assignment above.
  static_cast<PlayBackReq&>(*parsed) = SamplePlayBack();
  EXPECT_TRUE(parsed->Equals(original));
}

// An entry added from a message handed over holds what the message held,
// whether its fields were its own or in a parsed document's allocation;
// the message is left empty. A message of another class is refused and
// keeps its fields.
TEST(MessageFields, AListEntryTakesAMessageHandedOverWhole) {
  using Indexing::IdxReconstructionInfo;
  const PlayBackReq original = SamplePlayBack();
  const LxMessageBase& first = original.FindMessage(PlayBackReq::kReconstruction)
                                   ->ListAt(IdxReconstructionInfo::kSubclients, 0);
  std::unique_ptr<LxMessageBase> parsed;
  // Written on its own, the entry's class becomes the root element, so ParseAnyMessage can make
  // the same class without being told which.
  ASSERT_FALSE(ParseAnyMessage(first.ToString(), parsed).IsError());
  std::unique_ptr<LxMessageBase> own = first.Clone();
  IdxReconstructionInfo recon;
  // One source owns its fields and the other keeps them in a parsed document's allocation, so both
  // ways of taking over a message are run through the same checks.
  for (LxMessageBase* handed : {own.get(), parsed.get()}) {
    LxMessageBase& entry = recon.AddToList(IdxReconstructionInfo::kSubclients, std::move(*handed));
    EXPECT_TRUE(entry.Equals(first));
    EXPECT_FALSE(handed->Has(KwEntities::SubClientEntity::kGuid));
    // Writing to the emptied message must not reach the new entry, which would happen if the two
    // still shared storage.
    handed->SetString(KwEntities::SubClientEntity::kGuid, "reused");  // still usable
    EXPECT_EQ(entry.GetString(KwEntities::SubClientEntity::kGuid), "first");
  }
  // Entry 1 came from this message, so the checks on it run after its source has gone.
  parsed.reset();
  ASSERT_EQ(recon.ListSize(IdxReconstructionInfo::kSubclients), 2u);
  EXPECT_TRUE(recon.ListAt(IdxReconstructionInfo::kSubclients, 1).Equals(first));
  EXPECT_NE(dynamic_cast<KwEntities::SubClientEntity*>(
                &recon.ListAt(IdxReconstructionInfo::kSubclients, 1)),
            nullptr);

  StreamInfo stranger;
  stranger.SetString(StreamInfo::kStreamId, "mine");
  // std::move is only a cast, so nothing is lost unless AddToList takes the fields. The class must
  // be checked before that and before the list grows: the text "mine" and the size of 2 below
  // prove both.
  EXPECT_THROW(recon.AddToList(IdxReconstructionInfo::kSubclients, std::move(stranger)),
               std::logic_error);
  EXPECT_EQ(stranger.GetString(StreamInfo::kStreamId), "mine");
  EXPECT_EQ(recon.ListSize(IdxReconstructionInfo::kSubclients), 2u);

  // A text handed over is taken as it is.
  std::string path(100, 'p');
  PlayBackReq req;
  req.SetString(PlayBackReq::kPath, std::move(path));
  EXPECT_EQ(req.GetString(PlayBackReq::kPath), std::string(100, 'p'));
}

// Texts and names of every length up to a few blocks are written whole,
// each byte in its place, into an empty buffer (written in place, room
// reserved or not) and into one holding an earlier document.
TEST(MessageXml, TextsOfEveryShortLengthAreWrittenWhole) {
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (size_t length = 0; length <= 40; ++length) {
    // The start shifts with the length so that neighbouring lengths begin with different bytes:
    // length 9 starts at 9 % 7 = 2 and gives "23456789a". The largest case, length 40, starts at 5
    // and ends at 45, within the 62 characters of the source.
    const std::string text = source.substr(length % 7, length);
    App::NameValueMap pair;
    pair.SetString(App::NameValueMap::kName, text);
    // The extra character makes the value one longer than the name, so each document exercises two
    // different lengths.
    pair.SetString(App::NameValueMap::kValue, text + "!");
    const std::string expected =
        "<App.NameValueMap name=\"" + text + "\" value=\"" + text + "!\"/>";
    std::string fresh, reserved, used = "<earlier/>";
    reserved.reserve(4096);
    // The comparison is with the whole buffer, so the earlier document must be replaced and not
    // appended to.
    for (std::string* out : {&fresh, &reserved, &used}) {
      ASSERT_FALSE(pair.Serialize(*out).IsError()) << length;
      EXPECT_EQ(*out, expected) << length;
    }
  }
  // A failed write into an empty buffer leaves it empty.
  StreamInfo bad;
  bad.SetString(StreamInfo::kStreamId, std::string("a\x01b", 3));
  std::string out;
  // With room reserved the writer may already have put the start of the document in the buffer
  // when it meets the bad character, and it has to take that back.
  out.reserve(64);
  EXPECT_EQ(ErrNo(bad.Serialize(out)), 22);
  EXPECT_EQ(out, "");
}

// Sub-messages are made in their root's spare room while it lasts and on
// their own after: a document of many small ones outgrows the room.
TEST(MessageXml, ManySmallSubMessagesReadBackWhole) {
  Indexing::IdxCommandList list;
  for (int i = 0; i < 200; ++i) {
    LxMessageBase& command = list.AddToList(Indexing::IdxCommandList::kCommands);
    // Commands 0, 50, 100 and 150 carry a nested path of 3, 53, 103 and 153 characters and the
    // other 196 are empty. The empty ones must still read back as entries, or Equals would see a
    // shorter list.
    if (i % 50 == 0) {
      command.GetMessage(Indexing::IdxCommand::kItem)
          .GetMessage(Indexing::IdxItem::kFsItem)
          .SetString(Indexing::FSItem::kPath, "/p/" + std::string(static_cast<size_t>(i), 'x'));
    }
  }
  std::unique_ptr<LxMessageBase> back;
  ASSERT_FALSE(ParseAnyMessage(list.ToString(), back).IsError());
  EXPECT_TRUE(back->Equals(list));
  // The list holds sub-messages from the root's room as well as ones made on their own. Moving it
  // and then destroying the source checks that both kinds have a valid owner afterwards.
  Indexing::IdxCommandList moved(std::move(static_cast<Indexing::IdxCommandList&>(*back)));
  back.reset();
  EXPECT_TRUE(moved.Equals(list));
}

TEST(MessageXml, RoundTripOfANestedMessageWithLists) {
  PlayBackReq original = SamplePlayBack();
  // The pretty form may put white space between elements, which the reader has to skip although it
  // refuses other text in the same place.
  for (bool pretty : {false, true}) {
    std::string xml;
    ASSERT_FALSE(original.Serialize(xml, pretty).IsError());
    PlayBackReq back;
    CUrError err = back.FromXml(xml);
    ASSERT_FALSE(err.IsError()) << err.AsString() << "\n" << xml;
    EXPECT_TRUE(back.Equals(original)) << xml;
    // An attribute written as "" must come back as set, not merely read as empty, since GetString
    // gives "" for both.
    EXPECT_TRUE(back.FindMessage(PlayBackReq::kStreamInfo)->Has(StreamInfo::kClientName));
  }
  // The sample path contains a line feed, so this holds only because it is written as a reference
  // and the layout adds none.
  EXPECT_EQ(original.ToString().find('\n'), std::string::npos);
  // rfind with position 0 looks only at the very start, which makes this a "starts with" check.
  EXPECT_EQ(original.ToXml().rfind("<Indexing.PlayBackReq", 0), 0u);
}

// A message made on its own (not by the registry) has no spare room: an
// empty text must still read as set and empty, plain or with references.
TEST(MessageXml, EmptyTextsReadIntoMessagesWithoutSpareRoom) {
  for (const char* xml : {"<App.GenericResp errorMessage=\"\"/>",
                          "<App.GenericResp errorCode=\"1\" errorMessage=\"\"/>"}) {
    SCOPED_TRACE(xml);
    App::GenericResp onStack;
    ASSERT_FALSE(onStack.FromXml(xml).IsError());
    EXPECT_TRUE(onStack.Has(App::GenericResp::kErrorMessage));
    EXPECT_EQ(onStack.GetString(App::GenericResp::kErrorMessage), "");

    // The registry is asked by the C++ name with "::", while the same class appears in XML with a
    // dot.
    std::unique_ptr<LxMessageBase> created = CreateMessage("App::GenericResp");
    ASSERT_NE(created, nullptr);
    ASSERT_FALSE(created->FromXml(xml).IsError());
    EXPECT_TRUE(created->Equals(onStack));
  }
  StreamInfo stream;
  ASSERT_FALSE(stream.FromXml("<Indexing.StreamInfo clientName=\"\" streamId=\"s\"/>").IsError());
  EXPECT_TRUE(stream.Has(StreamInfo::kClientName));
  EXPECT_EQ(stream.GetString(StreamInfo::kStreamId), "s");
}

// A peer decides how large its answer is: memory running out while one is
// read is error 22 like any unreadable answer, never the end of the
// process.
TEST(MessageXml, MemoryRunningOutWhileAPeerAnswerIsReadIsAnError) {
  // The test depends on limiting the address space of the process, so it is skipped where that
  // cannot work.
  if (!I2::testing::AddressSpaceLimitWorks()) GTEST_SKIP() << "the sanitizer owns the address space";
  Api::GetExchangeIdxRetentionInfoResp many;
  LxMessageBase& info = many.GetMessage(Api::GetExchangeIdxRetentionInfoResp::kRetentionInfo);
  for (int i = 0; i < 200000; ++i) {
    LxMessageBase& user = info.AddToList(Api::ExchangeRetentionInfo::kUsers);
    user.SetString(Api::ExchangeUserInfo::kName, "mailbox" + std::to_string(i));
    user.GetMessage(Api::ExchangeUserInfo::kUser)
        .SetString(KwEntities::GenericEntity::kGuid, "guid" + std::to_string(i));
  }
  const std::string xml = many.ToXml();
  // Drops the large message, as only its text is needed from here on.
  many = Api::GetExchangeIdxRetentionInfoResp();
  // The two readers fill a message of a known class and make a message from the root's name. They
  // hold the text by reference, so it must outlive the calls below.
  const struct {
    const char* what;
    std::function<CUrError()> read;
  } readers[] = {
      {"into its class",
       [&xml] {
         Api::GetExchangeIdxRetentionInfoResp answer;
         return answer.FromPeerXml(xml);
       }},
      {"into the class it names",
       [&xml] {
         std::unique_ptr<LxMessageBase> answer;
         return ParseAnyPeerAnswer(xml, answer);
       }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.what);
    // Room to parse the text, not to make the message of it.
    EXPECT_EQ(0, I2::testing::RunWithAddressSpaceLeft(6 * xml.size(), [&reader] {
                return ErrNo(reader.read()) == 22 ? 0 : 1;
              }));
  }
}

// Answers from peers may carry attributes a newer peer added; everything
// else about them, and every document of our own, stays strict.
TEST(MessageXml, PeerAnswersSkipUnknownAttributesAndNothingElse) {
  // One unknown attribute sits on the root and one on the nested element, so leniency has to be
  // passed down to sub-messages and not stop at the top.
  const std::string added =
      "<Indexing.PlayBackReq requestType=\"1\" addedLater=\"x\">"
      "<streamInfo streamId=\"s\" alsoNew=\"\"/></Indexing.PlayBackReq>";
  PlayBackReq own;
  EXPECT_EQ(ErrNo(own.FromXml(added)), 22);
  std::unique_ptr<LxMessageBase> any;
  EXPECT_EQ(ErrNo(ParseAnyMessage(added, any)), 22);
  // DecodeAny belongs to the strict readers too, like FromXml and ParseAnyMessage.
  EXPECT_EQ(ErrNo(XMLDecoder("request").DecodeAny(BinaryBuffer(added), any)), 22);

  PlayBackReq peer;
  ASSERT_FALSE(peer.FromPeerXml(added).IsError());
  EXPECT_EQ(peer.GetInt32(PlayBackReq::kRequestType), 1);
  EXPECT_EQ(peer.FindMessage(PlayBackReq::kStreamInfo)->GetString(StreamInfo::kStreamId), "s");
  ASSERT_FALSE(ParseAnyPeerAnswer(added, any).IsError());
  EXPECT_TRUE(any->Equals(peer));

  // In order: an unknown element, a known attribute with a bad value beside an unknown one, a
  // repeated attribute, and a root of another class than the target.
  const char* stillRefused[] = {
      "<Indexing.PlayBackReq><addedLater/></Indexing.PlayBackReq>",
      "<Indexing.PlayBackReq requestType=\"x\" addedLater=\"1\"/>",
      "<Indexing.PlayBackReq requestType=\"1\" requestType=\"2\"/>",
      "<Indexing.StreamInfo addedLater=\"1\"/>",
  };
  for (const char* xml : stillRefused) {
    SCOPED_TRACE(xml);
    // The target starts with values, so a read that had cleared or half filled it before failing
    // would be noticed.
    PlayBackReq untouched = peer;
    EXPECT_EQ(ErrNo(untouched.FromPeerXml(xml)), 22);
    EXPECT_TRUE(untouched.Equals(peer));
  }
}

// The caller does not name a class here: the root element picks it, and the result comes back
// through the base pointer.
TEST(MessageXml, ParsesAnyRegisteredClassByItsRoot) {
  std::unique_ptr<LxMessageBase> msg;
  ASSERT_FALSE(ParseAnyMessage("<App.GenericResp errorCode=\"-3\" errorMessage=\"x\"/>", msg)
                   .IsError());
  ASSERT_NE(dynamic_cast<App::GenericResp*>(msg.get()), nullptr);
  EXPECT_EQ(msg->GetInt64(App::GenericResp::kErrorCode), -3);
  XMLDecoder decoder("reply");
  EXPECT_FALSE(decoder.DecodeAny(BinaryBuffer(std::string("<App.GenericResp/>")), msg).IsError());
  // msg still holds the reply decoded on the line before. A failed decode must reset it to null,
  // so that a caller cannot take the old message for the new one.
  EXPECT_EQ(ErrNo(decoder.DecodeAny(BinaryBuffer(std::string("<No.Such/>")), msg)), 22);
  EXPECT_EQ(msg, nullptr);
}

struct BadXmlCase {
  const char* name;
  // A std::string and not a plain pointer, because some documents contain a NUL byte and need
  // their length kept.
  std::string xml;
  const char* mentions;  // what the error text must name
};

// Each document is tried through up to three readers: FromXml into a filled message,
// ParseAnyMessage into an empty pointer, and unserialize, which returns the error number itself.
TEST(MessageXml, BadInputIsRefusedWithError22AndLeavesTheMessageAlone) {
  std::string deep = "<Indexing.StreamInfo>";
  std::string close = "</Indexing.StreamInfo>";
  // Opening tags are appended and closing tags put in front, so the tags match up and the depth is
  // what the parser objects to.
  for (int i = 0; i < 5000; ++i) {
    deep += "<database>";
    close = "</database>" + close;
  }
  // The numbers sit just outside their fields: 4294967296 is 2^32 and 18446744073709551616 is
  // 2^64. The two NUL cases pass an explicit length, for instance 22 + 1 + 8 = 31, because a
  // string made from the literal alone would end at the NUL and lose the part under test.
  const BadXmlCase cases[] = {
      {"malformed", "<Indexing.StreamInfo jobId=\"1\"", "Malformed"},
      {"empty", "", "empty"},
      {"wrong root", "<Indexing.PlayBackReq/>", "Indexing.PlayBackReq"},
      {"unknown attribute", "<Indexing.StreamInfo bogus=\"1\"/>", "bogus"},
      {"unknown element", "<Indexing.StreamInfo><bogus/></Indexing.StreamInfo>", "bogus"},
      {"text in a number", "<Indexing.StreamInfo jobId=\"12x\"/>", "jobId"},
      {"negative unsigned", "<Indexing.StreamInfo jobType=\"-1\"/>", "jobType"},
      {"out of range", "<Indexing.StreamInfo jobType=\"4294967296\"/>", "jobType"},
      {"past 64 bits", "<Indexing.StreamInfo jobId=\"18446744073709551616\"/>", "jobId"},
      {"a field's name and more", "<Indexing.StreamInfo jobIdentity=\"1\"/>", "jobIdentity"},
      {"a field's name cut short", "<Indexing.StreamInfo clientNam=\"x\"/>", "clientNam"},
      {"scalar as element", "<Indexing.StreamInfo><jobId>1</jobId></Indexing.StreamInfo>",
       "jobId"},
      {"message as attribute", "<Indexing.StreamInfo database=\"x\"/>", "database"},
      {"repeated sub-message",
       "<Indexing.StreamInfo><database/><database/></Indexing.StreamInfo>", "database"},
      {"stray text", "<Indexing.StreamInfo>hello</Indexing.StreamInfo>", "text"},
      {"doctype", "<!DOCTYPE x [<!ENTITY e \"boom\">]><Indexing.StreamInfo streamId=\"&e;\"/>",
       "document type"},
      {"external entity",
       "<!DOCTYPE x SYSTEM \"file:///etc/passwd\"><Indexing.StreamInfo/>", "document type"},
      {"undefined entity", "<Indexing.StreamInfo streamId=\"&e;\"/>", "Malformed"},
      // The parser's own limit of 256 levels ends it; no layout nests that deep.
      {"too deep", deep + close, "Malformed"},
      {"NUL after the root", std::string("<Indexing.StreamInfo/>\0<garbage", 31), "NUL"},
      {"NUL inside a value", std::string("<Indexing.StreamInfo streamId=\"a\0b\"/>", 37), "NUL"},
  };
  for (const BadXmlCase& c : cases) {
    StreamInfo target;
    target.SetString(StreamInfo::kStreamId, "kept");
    std::string xml = c.xml;
    CUrError err = target.FromXml(xml);
    EXPECT_EQ(ErrNo(err), 22) << c.name;
    EXPECT_NE(FXErrorUtil::GetMessage(err).find(c.mentions), std::string::npos)
        << c.name << ": " << FXErrorUtil::GetMessage(err);
    EXPECT_EQ(target.GetString(StreamInfo::kStreamId), "kept") << c.name;
    // This document is fine in itself and only wrong for a StreamInfo; ParseAnyMessage would go by
    // its root and accept it as a PlayBackReq.
    if (std::string(c.name) != "wrong root") {
      std::unique_ptr<LxMessageBase> any;
      EXPECT_EQ(ErrNo(ParseAnyMessage(xml, any)), 22) << c.name;
      EXPECT_EQ(any, nullptr) << c.name;
    }
    // unserialize gets a C string, which ends at the first NUL. In the case with a NUL after the
    // root it would see only a complete, valid document.
    if (xml.find('\0') == std::string::npos) {
      EXPECT_EQ(target.unserialize(xml.c_str()), 22) << c.name;
    }
  }
}

// These documents break the rules of XML or its encoding, whatever the message class would allow.
// The byte E9, for example, opens a three-byte character in UTF-8, but a quote follows it.
TEST(MessageXml, OnlyWellFormedUtf8DocumentsAreRead) {
  const BadXmlCase bad[] = {
      {"attribute twice", "<Indexing.StreamInfo streamId=\"a\" streamId=\"b\"/>", "streamId"},
      {"second root", "<Indexing.StreamInfo/><Indexing.StreamInfo/>", "Malformed"},
      {"text after the root", "<Indexing.StreamInfo/>tail", "Malformed"},
      {"end tag of another element", "<Indexing.StreamInfo></Indexing.Other>", "Malformed"},
      {"'<' in a value", "<Indexing.StreamInfo streamId=\"a<b\"/>", "streamId"},
      {"reference to a control character", "<Indexing.StreamInfo streamId=\"&#1;\"/>",
       "streamId"},
      {"reference past the last code point",
       "<Indexing.StreamInfo streamId=\"&#x110000;\"/>", "streamId"},
      {"latin-1 declared",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Indexing.StreamInfo/>", "encoding"},
      {"latin-1 bytes", "<Indexing.StreamInfo streamId=\"caf\xE9\"/>", "Malformed"},
      {"declaration after the root", "<Indexing.StreamInfo/><?xml version=\"1.0\"?>",
       "Malformed"},
      {"declaration after a blank", " <?xml version=\"1.0\"?><Indexing.StreamInfo/>",
       "Malformed"},
  };
  for (const BadXmlCase& c : bad) {
    StreamInfo target;
    CUrError err = target.FromXml(c.xml);
    EXPECT_EQ(ErrNo(err), 22) << c.name;
    EXPECT_NE(FXErrorUtil::GetMessage(err).find(c.mentions), std::string::npos)
        << c.name << ": " << FXErrorUtil::GetMessage(err);
  }
  // What a well-formed document may hold besides the message.
  StreamInfo good;
  // The document starts with a byte order mark, then a declaration, a comment and a processing
  // instruction. In the value, &#x41; reads as "A" and &#66; as "B", and the raw line feed at the
  // end becomes a space, giving "a&bAB< ".
  ASSERT_FALSE(good.FromXml("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                            "<!-- a comment --><?app note?>\r\n"
                            "<Indexing.StreamInfo streamId=\"a&amp;b&#x41;&#66;&lt;\n\"/>\n")
                   .IsError());
  EXPECT_EQ(good.GetString(StreamInfo::kStreamId), "a&bAB< ");
}

// The check of every byte before the parse runs in blocks; a bad byte is
// named at its own offset wherever it lies in them.
TEST(MessageXml, ABadByteIsNamedAtItsOffsetAnywhereInALongDocument) {
  const struct {
    const char* name;
    char byte;
    const char* says;
  } cases[] = {
      {"control character", '\x01', "Malformed XML: the bytes at offset "},
      {"byte that starts no character", '\xFF', "Malformed XML: the bytes at offset "},
      {"NUL", '\0', "NUL byte at offset "},
  };
  const std::string head = "<Indexing.StreamInfo streamId=\"";
  const std::string plain(150, 'x');
  for (const auto& c : cases) {
    // The head is 31 bytes long and offsets count from zero, so the bad byte moves from offset 31
    // to offset 181, one place at a time, and passes every position within a block on the way.
    for (size_t at = 0; at <= plain.size(); ++at) {
      const std::string xml = head + plain.substr(0, at) + c.byte + plain.substr(at) + "\"/>";
      StreamInfo target;
      const CUrError err = target.FromXml(xml);
      EXPECT_NE(FXErrorUtil::GetMessage(err).find(c.says + std::to_string(head.size() + at)),
                std::string::npos)
          << c.name << " at " << at << ": " << FXErrorUtil::GetMessage(err);
    }
  }
}

// Integer attributes of every length, read a word at a time where the
// document allows, match the decimal value or are refused.
TEST(MessageXml, IntegerAttributesOfEveryLengthReadExactly) {
  struct Case {
    const char* attribute;  // of Indexing.StreamInfo
    const char* text;
    bool accepted;
    // Signed values are kept here as their 64-bit pattern, so one column serves all three fields:
    // the lowest int64 is 0x8000000000000000.
    uint64_t bits;
  };
  // Eight digits fill one 64-bit word and sixteen fill two, so the cases lie on and just past
  // those lengths. "12345678x" puts the bad character right after a full word. Length alone must
  // not decide the range: 25 digits with leading zeros read as 42, while one twenty-digit number
  // fits and the next one up does not.
  const Case cases[] = {
      {"jobId", "7", true, 7},
      {"jobId", "12345678", true, 12345678},
      {"jobId", "123456789", true, 123456789},
      {"jobId", "1234567890123456", true, 1234567890123456ull},
      {"jobId", "12345678901234567", true, 12345678901234567ull},
      {"jobId", "9999999999999999999", true, 9999999999999999999ull},
      {"jobId", "18446744073709551615", true, 18446744073709551615ull},
      {"jobId", "18446744073709551616", false, 0},
      {"jobId", "0000000000000000000000042", true, 42},
      {"jobId", "12345678x", false, 0},
      {"jobId", "1234x", false, 0},
      {"jobId", "", false, 0},
      {"jobId", "-1", false, 0},
      {"flags", "-9223372036854775808", true, 0x8000000000000000ull},
      {"flags", "9223372036854775807", true, 0x7fffffffffffffffull},
      {"flags", "9223372036854775808", false, 0},
      {"flags", "-12345678", true, static_cast<uint64_t>(-12345678ll)},
      {"jobType", "4294967295", true, 4294967295ull},
      {"jobType", "4294967296", false, 0},
  };
  for (const Case& c : cases) {
    // Long tails after the value let the reader take words from it.
    const std::string xml = std::string("<Indexing.StreamInfo ") + c.attribute + "=\"" + c.text +
                            "\" streamId=\"a-long-enough-tail\"/>";
    std::unique_ptr<LxMessageBase> msg;
    const CUrError err = ParseAnyMessage(xml, msg);
    EXPECT_EQ(!err.IsError(), c.accepted) << xml;
    // A refused value has nothing to compare, and after an unexpected error there may be no
    // message to read from.
    if (!c.accepted || err.IsError()) continue;
    // Whatever is neither jobId nor flags is taken as jobType, so a case for a further attribute
    // needs its own branch here.
    const uint32_t id = std::string(c.attribute) == "jobId"   ? StreamInfo::kJobId
                        : std::string(c.attribute) == "flags" ? StreamInfo::kFlags
                                                              : StreamInfo::kJobType;
    EXPECT_EQ(msg->GetUInt64(id), c.bits) << xml;
  }
}

TEST(MessageXml, IntegerListsAndDecimalsRoundTrip) {
  databrowse::SortParam sort;
  sort.GetIntList(databrowse::SortParam::kSortFields) = {0, -1, INT64_MIN, INT64_MAX, 42};
  databrowse::StatsValue stats;
  // 0.1 has no exact binary form. It must be written with enough digits to read back as the same
  // double, yet as "0.1" and not as a long row of digits, which the exact text below checks.
  stats.SetDouble(databrowse::StatsValue::kSum, 0.1);
  stats.SetDouble(databrowse::StatsValue::kMax, -1.5e300);
  // The casts give both pointers one type, without which the braced list could not be deduced.
  for (const LxMessageBase* original : {static_cast<const LxMessageBase*>(&sort),
                                        static_cast<const LxMessageBase*>(&stats)}) {
    std::string xml;
    ASSERT_FALSE(original->Serialize(xml).IsError());
    std::unique_ptr<LxMessageBase> back;
    ASSERT_FALSE(ParseAnyMessage(xml, back).IsError()) << xml;
    EXPECT_TRUE(back->Equals(*original)) << xml;
  }
  // A list is written as one element per item in list order, whereas single values such as the
  // decimals below become attributes of the root.
  EXPECT_EQ(sort.ToString(),
            "<databrowse.SortParam><sortFields>0</sortFields><sortFields>-1</sortFields>"
            "<sortFields>-9223372036854775808</sortFields>"
            "<sortFields>9223372036854775807</sortFields><sortFields>42</sortFields>"
            "</databrowse.SortParam>");
  EXPECT_EQ(stats.ToString(), "<databrowse.StatsValue sum=\"0.1\" max=\"-1.5e+300\"/>");

  // The out-of-range item is 9223372036854775808, one above the largest int64. The errors must
  // name the field, also when the fault lies in the text of an item.
  const BadXmlCase bad[] = {
      {"list item not a number", "<databrowse.SortParam><sortFields>1x</sortFields>"
                                 "</databrowse.SortParam>", "sortFields"},
      {"list item out of range", "<databrowse.SortParam><sortFields>9223372036854775808"
                                 "</sortFields></databrowse.SortParam>", "sortFields"},
      {"list item as attribute", "<databrowse.SortParam sortFields=\"1\"/>", "sortFields"},
      {"list item with an element", "<databrowse.SortParam><sortFields><x/></sortFields>"
                                    "</databrowse.SortParam>", "sortFields"},
      {"decimal not a number", "<databrowse.StatsValue sum=\"1.5z\"/>", "sum"},
      {"decimal empty", "<databrowse.StatsValue max=\"\"/>", "max"},
  };
  for (const BadXmlCase& c : bad) {
    std::unique_ptr<LxMessageBase> msg;
    CUrError err = ParseAnyMessage(c.xml, msg);
    EXPECT_EQ(ErrNo(err), 22) << c.name;
    EXPECT_NE(FXErrorUtil::GetMessage(err).find(c.mentions), std::string::npos)
        << c.name << ": " << FXErrorUtil::GetMessage(err);
  }
}

// Raw white space and line ends read as XML has them: in an attribute each
// is one space, in text a line end is one line feed; character references
// keep the character they name.
TEST(MessageXml, WhiteSpaceAndLineEndsReadNormalised) {
  // CR LF counts as one line end, so "c\r\nd" reads as "c d" with a single space. The second case
  // has its tab at offset 20, beyond the first sixteen bytes.
  const struct {
    const char* name;
    std::string raw;       // as it stands in the attribute
    std::string expected;  // as the field reads
  } attributes[] = {
      {"tab, line feed, CR LF, lone CR", "a\tb\nc\r\nd\re", "a b c d e"},
      {"past the first sixteen bytes", "0123456789abcdefghij\tk\r\n", "0123456789abcdefghij k "},
      {"next to a reference", "x &amp;\r\n&lt;y", "x & <y"},
      {"references keep the character", "&#9;&#10;&#13;", "\t\n\r"},
  };
  for (const auto& c : attributes) {
    StreamInfo back;
    const std::string doc = "<Indexing.StreamInfo streamId=\"" + c.raw + "\"/>";
    ASSERT_FALSE(back.FromXml(doc).IsError()) << c.name;
    EXPECT_EQ(back.GetString(StreamInfo::kStreamId), c.expected) << c.name;
  }

  Indexing::IdxReconstructionInfo recon;
  // Unlike in an attribute, a tab in text stays a tab, and only line ends change. In the second
  // item the CDATA part gives "p\nq\n"; the carriage return after it comes from a reference, so it
  // is kept and not joined to the line end before it. The line ends between the elements add no
  // items.
  const std::string doc =
      "<Indexing.IdxReconstructionInfo>\r\n"
      "<mailboxGuids>x\r\ny\rz\tw</mailboxGuids>\r\n"
      "<mailboxGuids><![CDATA[p\r\nq\r]]>&#13;</mailboxGuids>\r\n"
      "</Indexing.IdxReconstructionInfo>";
  ASSERT_FALSE(recon.FromXml(doc).IsError());
  const auto& guids = recon.GetTextList(Indexing::IdxReconstructionInfo::kMailboxGuids);
  ASSERT_EQ(guids.size(), 2u);
  EXPECT_EQ(guids[0], "x\ny\nz\tw");
  EXPECT_EQ(guids[1], "p\nq\n\r");

  // White space is not part of a number.
  PlayBackReq req;
  // The raw line feed and tab read as spaces, and the number reader refuses these instead of
  // trimming them.
  EXPECT_EQ(ErrNo(req.FromXml("<Indexing.PlayBackReq requestType=\"\n5\"/>")), 22);
  EXPECT_EQ(ErrNo(req.FromXml("<Indexing.PlayBackReq requestType=\"5\t\"/>")), 22);
}

// Texts are copied in runs between the bytes that need escaping: each such
// byte, at every place around the runs' block boundaries, in an attribute
// and in a text-list item, is written as expected and reads back.
TEST(MessageXml, EscapedBytesAtEveryPlaceOfALongTextWriteAndReadBack) {
  // The multi-byte characters are written unchanged; they are here because a character may
  // straddle a block boundary and must not be split or escaped.
  const struct {
    const char* name;
    std::string raw;
    std::string written;
  } cases[] = {
      {"ampersand", "&", "&amp;"},      {"less than", "<", "&lt;"},
      {"greater than", ">", "&gt;"},    {"quote", "\"", "&quot;"},
      {"tab", "\t", "&#9;"},           {"line feed", "\n", "&#10;"},
      {"carriage return", "\r", "&#13;"}, {"two-byte character", "\xC3\xA9", "\xC3\xA9"},
      {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  const std::string plain = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";  // 48 bytes
  for (const auto& c : cases) {
    // All 49 places are tried, from before the first byte to after the last. With "&" at place 10
    // the expected text is "0123456789&amp;abc" and so on.
    for (size_t at = 0; at <= plain.size(); ++at) {
      const std::string text = plain.substr(0, at) + c.raw + plain.substr(at);
      const std::string expected = plain.substr(0, at) + c.written + plain.substr(at);
      StreamInfo s;
      s.SetString(StreamInfo::kStreamId, text);
      std::string xml;
      ASSERT_FALSE(s.Serialize(xml).IsError()) << c.name << " at " << at;
      // The surrounding quotes are part of the search, so bytes lost or added at either end are
      // found too.
      EXPECT_NE(xml.find("streamId=\"" + expected + "\""), std::string::npos)
          << c.name << " at " << at << ": " << xml;
      StreamInfo back;
      ASSERT_FALSE(back.FromXml(xml).IsError()) << c.name << " at " << at;
      EXPECT_EQ(back.GetString(StreamInfo::kStreamId), text) << c.name << " at " << at;

      Indexing::IdxReconstructionInfo recon;
      recon.GetTextList(Indexing::IdxReconstructionInfo::kMailboxGuids) = {text};
      // The buffer still holds the StreamInfo document, which Serialize replaces. The list item is
      // expected with the same escapes as the attribute, including those for quotes and tabs.
      ASSERT_FALSE(recon.Serialize(xml).IsError()) << c.name << " at " << at;
      EXPECT_NE(xml.find(">" + expected + "<"), std::string::npos)
          << c.name << " at " << at << ": " << xml;
      Indexing::IdxReconstructionInfo reconBack;
      ASSERT_FALSE(reconBack.FromXml(xml).IsError()) << c.name << " at " << at;
      const auto& guids = reconBack.GetTextList(Indexing::IdxReconstructionInfo::kMailboxGuids);
      ASSERT_EQ(guids.size(), 1u) << c.name << " at " << at;
      EXPECT_EQ(guids[0], text) << c.name << " at " << at;
    }
  }
}

// Serialize refuses a text that XML cannot hold, so data is not altered unnoticed. ToString
// instead puts U+FFFD in place of what cannot be written, and its result must still be a readable
// document.
TEST(MessageXml, TextsXmlCannotCarryAreAnErrorOnlyWhereLossMatters) {
  struct Case {
    const char* name;
    std::string text;
  };
  // XML 1.0 excludes most control characters, surrogates, U+FFFE and U+FFFF; the rest is not valid
  // UTF-8. ED A0 80 would decode to U+D800, F4 90 80 80 to U+110000, one past the last code point,
  // and C0 AF spells "/" in two bytes where one is required.
  const Case cases[] = {
      {"control character", std::string("bad\x01", 4)},
      {"first surrogate", "a\xED\xA0\x80"},
      {"last surrogate", "a\xED\xBF\xBF"},
      {"U+FFFE", "a\xEF\xBF\xBE"},
      {"U+FFFF", "a\xEF\xBF\xBF"},
      {"above U+10FFFF", "a\xF4\x90\x80\x80"},
      {"five-byte form", "a\xF8\x88\x80\x80\x80"},
      {"overlong slash", "a\xC0\xAF"},
      {"cut short", "a\xE2\x82"},
  };
  for (const Case& c : cases) {
    StreamInfo s;
    s.SetString(StreamInfo::kStreamId, c.text);
    std::string xml = "unchanged";
    EXPECT_EQ(ErrNo(s.Serialize(xml)), 22) << c.name;
    // The caller's buffer keeps its earlier contents after a failure, so a half-written document
    // never gets out.
    EXPECT_EQ(xml, "unchanged") << c.name;
    EXPECT_NE(s.ToString().find("\xEF\xBF\xBD"), std::string::npos) << c.name;  // log lines
    StreamInfo back;
    EXPECT_FALSE(back.FromXml(s.ToString()).IsError()) << c.name;
    // The same bytes arriving in a document are refused by the parser.
    const std::string doc = "<Indexing.StreamInfo streamId=\"" + c.text + "\"/>";
    EXPECT_EQ(ErrNo(back.FromXml(doc)), 22) << c.name;
  }
  // The edges that XML does allow pass both ways.
  StreamInfo edges;
  // U+D7FF, U+E000, U+FFFD, U+10000, U+10FFFF
  const std::string allowed =
      "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
  edges.SetString(StreamInfo::kStreamId, allowed);
  std::string xml;
  ASSERT_FALSE(edges.Serialize(xml).IsError());
  StreamInfo back;
  ASSERT_FALSE(back.FromXml(xml).IsError());
  EXPECT_EQ(back.GetString(StreamInfo::kStreamId), allowed);
}

}  // namespace

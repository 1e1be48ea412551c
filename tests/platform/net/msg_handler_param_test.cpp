// A request parameter whose message is made on first use.

#include "platform/net/msg_handler_param.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/message/lx_message_base.h"

namespace {

using I2::MessageMaker;
using I2::MsgHandlerParam;

// The same key is used in the schema below and in SetInt32 and GetInt32, so a value written by
// Note can be read back by the test.
constexpr uint32_t kCode = 0x100001;

const MessageSchema kNoteSchema{
    "MakerTest::Note", 0x5e551021, 900, 2, {{kCode, 1, "code", FieldKind::Int32, nullptr}}};

// Counts the notes alive and the notes made.
struct Counts {
  int made = 0;
  int alive = 0;
  // Makers alive now. It falls as makers are destroyed, whereas made only grows.
  int makers = 0;
};

class Note : public LxMessageBase {
 public:
  Note(int code, Counts& counts) : LxMessageBase(kNoteSchema), m_counts(counts) {
    SetInt32(kCode, code);
    ++m_counts.alive;
  }
  ~Note() override { --m_counts.alive; }

 private:
  // Held by reference, so the Counts must outlive each note and maker; the tests declare it before
  // the param.
  Counts& m_counts;
};

class NoteMaker : public MessageMaker {
 public:
  NoteMaker(int code, Counts& counts) : m_code(code), m_counts(counts) { ++m_counts.makers; }
  ~NoteMaker() override { --m_counts.makers; }
  // Can count although it is const, because m_counts is a reference and the Counts behind it is
  // not const. Each call builds a new note, so a second call by the param would show as made == 2.
  std::unique_ptr<LxMessageBase> Make() const override {
    ++m_counts.made;
    return std::make_unique<Note>(m_code, m_counts);
  }

 private:
  int m_code;
  Counts& m_counts;
};

TEST(MsgHandlerParamMakerTest, MessageIsMadeOnceOnFirstUseAndGoesWithTheParam) {
  Counts counts;
  // The count covers the whole class, so the test compares against its starting value rather than
  // zero.
  const int64_t before = MsgHandlerParam::LiveCount();
  {
    const MsgHandlerParam param(std::make_unique<NoteMaker>(7, counts), 0, nullptr);
    EXPECT_EQ(before + 1, MsgHandlerParam::LiveCount());
    EXPECT_EQ(0, counts.made);

    LxMessageBase* first = param.GetMessage();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(7, first->GetInt32(kCode));
    EXPECT_EQ(0, counts.makers);  // the maker is done with once it has made the message
    EXPECT_EQ(first, param.GetMessage());
    EXPECT_EQ(1, counts.made);
  }
  EXPECT_EQ(0, counts.alive);
  EXPECT_EQ(before, MsgHandlerParam::LiveCount());
}

// Destroying the param must free the unused maker without calling Make.
TEST(MsgHandlerParamMakerTest, ParamNeverAskedForItsMessageMakesNone) {
  Counts counts;
  { const MsgHandlerParam param(std::make_unique<NoteMaker>(7, counts), 0, nullptr); }
  EXPECT_EQ(0, counts.made);
  EXPECT_EQ(0, counts.makers);
}

}  // namespace

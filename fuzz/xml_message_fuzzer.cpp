// Feeds arbitrary bytes to the XML message decoder. A document that decodes
// must write back as XML that decodes to an equal message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/message/lx_message_base.h"
#include "platform/message/xml_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BinaryBuffer buffer(data, size);
  std::unique_ptr<LxMessageBase> msg;
  if (XMLDecoder("fuzz").DecodeAny(buffer, msg).IsError()) return 0;
  std::string xml;
  if (msg->Serialize(xml).IsError()) abort();
  std::unique_ptr<LxMessageBase> again = CreateMessage(msg->GetClassName());
  if (!again || again->FromXml(xml).IsError() || !again->Equals(*msg)) abort();
  msg->ToXml();
  return 0;
}

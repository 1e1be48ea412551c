/*
 * Passes a buffer's bytes to LxMessageXml, with the decoder's name as the source label, and pushes
 * any error on to the caller.
 */
#include "platform/message/xml_decoder.h"

#include "platform/message/lx_message_xml.h"

CUrError XMLDecoder::Decode(const BinaryBuffer& buffer, LxMessageBase& message) const {
  // Only the name is set, so peer stays false and unknown attributes are not skipped.
  CUrError err = LxMessageXml::Parse(buffer.Data(), buffer.Size(), XmlSource{&m_name}, message);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError XMLDecoder::DecodeAny(const BinaryBuffer& buffer,
                               std::unique_ptr<LxMessageBase>& out) const {
  CUrError err = LxMessageXml::ParseAny(buffer.Data(), buffer.Size(), XmlSource{&m_name}, out);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

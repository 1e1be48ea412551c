// Registration of a message class with the framework's registry, at load
// time, so that CreateMessage() and the XML and action-log readers can make
// instances of it by name, tag or (module, type).
#pragma once

#include <memory>

#include "platform/message/lx_message_base.h"

#define IDX_REGISTER_MESSAGE(Class)                                   \
  static const MessageClassRegistrar Class##Registrar(                \
      Class::Schema(), &LxMessageBase::MakeInBlock<Class>, &LxMessageBase::MakeInRoomOf<Class>)

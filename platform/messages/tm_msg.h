// Message classes of the TMMsg namespace: task-manager requests.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace TMMsg {

// TMMsg::CreateTaskReq: class hash 0xce5b41d, module 12, type 175.
class CreateTaskReq : public LxMessageBase {
 public:
  static constexpr uint32_t kTaskInfo = 0x88c3d3;  // 1 taskInfo: message TMMsg::TaskInfo

  CreateTaskReq();
  static const MessageSchema& Schema();
};

// TMMsg::SubTask: class hash 0xcb0b4fa, module 12, type 10.
class SubTask : public LxMessageBase {
 public:
  static constexpr uint32_t kSubTaskType = 0xe7d0bf;  // 1 subTaskType: int64
  static constexpr uint32_t kOperationType = 0x7bcd41;  // 2 operationType: int64

  SubTask();
  static const MessageSchema& Schema();
};

// TMMsg::SubTaskInfo: class hash 0xcf718d6.
class SubTaskInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kSubTask = 0xa047e5;  // 1 subTask: message TMMsg::SubTask

  SubTaskInfo();
  static const MessageSchema& Schema();
};

// TMMsg::Task: class hash 0xccfbcf9, module 12, type 367.
class Task : public LxMessageBase {
 public:
  static constexpr uint32_t kTaskFlag = 0x8dee5f;  // 1 taskFlag: int64
  static constexpr uint32_t kTaskType = 0xd9df35;  // 2 taskType: int64

  Task();
  static const MessageSchema& Schema();
};

// TMMsg::TaskInfo: class hash 0xc27bee0, module 12, type 40.
class TaskInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kTask = 0x363585;  // 1 task: message TMMsg::Task
  static constexpr uint32_t kAssociations = 0x52b412;  // 2 associations: list of KwEntities::GenericEntity
  static constexpr uint32_t kSubTasks = 0x68b52e;  // 3 subTasks: list of TMMsg::SubTaskInfo

  TaskInfo();
  static const MessageSchema& Schema();
};

}  // namespace TMMsg

#pragma GCC visibility pop

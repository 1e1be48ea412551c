/*
 * Defines the messages that make up a task-creation request. They nest: CreateTaskReq holds one
 * TaskInfo, which holds a Task, a list of associations and a list of SubTaskInfo, each wrapping
 * one SubTask. Each constructor hands its class's schema to LxMessageBase, and each schema names
 * the classes of its nested fields as text.
 */
#include "platform/messages/tm_msg.h"

#include "platform/messages/message_class.h"

namespace TMMsg {

CreateTaskReq::CreateTaskReq() : LxMessageBase(Schema()) {}

const MessageSchema& CreateTaskReq::Schema() {
  // A function-local static is built once, on the first call, even when threads race for it, so
  // the reference returned stays valid for every message constructed from it.
  static const MessageSchema schema{"TMMsg::CreateTaskReq", 0xce5b41d, 12, 175, {
      {kTaskInfo, 1, "taskInfo", FieldKind::Message, "TMMsg::TaskInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(CreateTaskReq);

SubTask::SubTask() : LxMessageBase(Schema()) {}

const MessageSchema& SubTask::Schema() {
  static const MessageSchema schema{"TMMsg::SubTask", 0xcb0b4fa, 12, 10, {
      {kSubTaskType, 1, "subTaskType", FieldKind::Int64, nullptr},
      {kOperationType, 2, "operationType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SubTask);

SubTaskInfo::SubTaskInfo() : LxMessageBase(Schema()) {}

const MessageSchema& SubTaskInfo::Schema() {
  // Both numbers are 0 here, where the other classes give their module and type.
  static const MessageSchema schema{"TMMsg::SubTaskInfo", 0xcf718d6, 0, 0, {
      {kSubTask, 1, "subTask", FieldKind::Message, "TMMsg::SubTask"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SubTaskInfo);

Task::Task() : LxMessageBase(Schema()) {}

const MessageSchema& Task::Schema() {
  static const MessageSchema schema{"TMMsg::Task", 0xccfbcf9, 12, 367, {
      {kTaskFlag, 1, "taskFlag", FieldKind::Int64, nullptr},
      {kTaskType, 2, "taskType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(Task);

TaskInfo::TaskInfo() : LxMessageBase(Schema()) {}

const MessageSchema& TaskInfo::Schema() {
  static const MessageSchema schema{"TMMsg::TaskInfo", 0xc27bee0, 12, 40, {
      {kTask, 1, "task", FieldKind::Message, "TMMsg::Task"},
      {kAssociations, 2, "associations", FieldKind::MessageList, "KwEntities::GenericEntity"},
      {kSubTasks, 3, "subTasks", FieldKind::MessageList, "TMMsg::SubTaskInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(TaskInfo);

}  // namespace TMMsg

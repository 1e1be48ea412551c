// The process-wide table of message classes, filled at load time by the
// registrars of platform/messages/ and read-only afterwards.
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/message/lx_message_base.h"

namespace {

struct Entry {
  const MessageSchema* schema;
  MessageFactory factory;
};

class Registry {
 public:
  static Registry& Instance() {
    static Registry* registry = new Registry();  // never destroyed: used until unload
    return *registry;
  }

  void Add(const MessageSchema& schema, MessageFactory factory) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry entry{&schema, factory};
    if (!m_byName.emplace(schema.className, entry).second) return;
    m_byXmlName.emplace(schema.XmlName(), entry);
    if (schema.classHash != 0) m_byTag.emplace(schema.classHash, entry);
    if (schema.module != 0 || schema.type != 0) {
      m_byModuleType.emplace(std::make_pair(schema.module, schema.type), entry);
    }
  }

  template <typename Map, typename Key>
  const Entry* Find(const Map& map, const Key& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  }

  std::map<std::string, Entry> m_byName;
  std::map<std::string, Entry> m_byXmlName;
  std::map<uint32_t, Entry> m_byTag;
  std::map<std::pair<uint32_t, uint32_t>, Entry> m_byModuleType;

 private:
  std::mutex m_mutex;
};

std::unique_ptr<LxMessageBase> Make(const Entry* entry) {
  return entry ? entry->factory() : nullptr;
}

}  // namespace

void RegisterMessageClass(const MessageSchema& schema, MessageFactory factory) {
  Registry::Instance().Add(schema, factory);
}

std::unique_ptr<LxMessageBase> CreateMessage(const std::string& className) {
  Registry& r = Registry::Instance();
  return Make(r.Find(r.m_byName, className));
}

std::unique_ptr<LxMessageBase> CreateMessageByXmlName(const std::string& xmlName) {
  Registry& r = Registry::Instance();
  return Make(r.Find(r.m_byXmlName, xmlName));
}

std::unique_ptr<LxMessageBase> CreateMessageByTag(uint32_t classHash) {
  Registry& r = Registry::Instance();
  return Make(r.Find(r.m_byTag, classHash));
}

std::unique_ptr<LxMessageBase> CreateMessage(uint32_t module, uint32_t type) {
  Registry& r = Registry::Instance();
  return Make(r.Find(r.m_byModuleType, std::make_pair(module, type)));
}

const MessageSchema* FindMessageSchema(const std::string& className) {
  Registry& r = Registry::Instance();
  const Entry* entry = r.Find(r.m_byName, className);
  return entry ? entry->schema : nullptr;
}

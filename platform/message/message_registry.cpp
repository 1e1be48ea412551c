// The process-wide table of message classes, filled at load time by the
// registrars of platform/messages/ and read-only afterwards.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/message/lx_message_base.h"

namespace {

// Four indexes over one set of entries. m_byName owns the entries by value; the other three maps
// hold pointers into it. Nothing is ever erased, so a pointer handed out by a lookup stays good
// after the lock is released.
class Registry {
 public:
  static Registry& Instance() {
    // Built on first call, because registrars in different source files run in no fixed order at
    // load time and the first of them must already find the table.
    static Registry* registry = new Registry();  // never destroyed: used until unload
    return *registry;
  }

  void Add(const MessageSchema& schema, MessageFactory factory, MessagePlacer placer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto added =
        m_byName.emplace(schema.className, MessageClassEntry{&schema, factory, placer});
    // A repeated class name keeps the first entry and leaves the other indexes alone.
    if (!added.second) return;
    const MessageClassEntry* entry = &added.first->second;  // map nodes never move
    // emplace does not replace, so if two classes share an XML name, hash or module and type pair,
    // the one registered first keeps that key.
    m_byXmlName.emplace(schema.XmlName(), entry);
    if (schema.classHash != 0) m_byTag.emplace(schema.classHash, entry);
    // The pair is left out only when both halves are zero. A schema with 22 and 699 is indexed
    // under {22, 699}; one with 0 and 0 is not, so it cannot be found by module and type.
    if (schema.module != 0 || schema.type != 0) {
      m_byModuleType.emplace(std::make_pair(schema.module, schema.type), entry);
    }
  }

  const MessageClassEntry* ByName(std::string_view name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The transparent comparator std::less<> lets a string_view be looked up without building a
    // std::string.
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : &it->second;
  }

  // Serves the three pointer maps. The caller passes a map by reference without holding the lock;
  // its contents are read only once the lock is taken here.
  template <typename Map, typename Key>
  const MessageClassEntry* Find(const Map& map, const Key& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  }

  std::map<std::string, MessageClassEntry, std::less<>> m_byName;
  std::map<std::string, const MessageClassEntry*, std::less<>> m_byXmlName;
  std::map<uint32_t, const MessageClassEntry*> m_byTag;
  std::map<std::pair<uint32_t, uint32_t>, const MessageClassEntry*> m_byModuleType;

 private:
  std::mutex m_mutex;
};

// Turns a failed lookup into a null message. The factory runs after the lookup has released the
// mutex, so a factory that itself consults the registry does not deadlock.
std::unique_ptr<LxMessageBase> Make(const MessageClassEntry* entry) {
  return entry ? entry->factory(0) : nullptr;
}

}  // namespace

// The entry keeps the address of schema, not a copy, so the schema must stay in place for as long
// as lookups can happen.
void RegisterMessageClass(const MessageSchema& schema, MessageFactory factory,
                          MessagePlacer placer) {
  Registry::Instance().Add(schema, factory, placer);
}

const MessageClassEntry* FindMessageClass(const char* className) {
  // The null test comes first because building a string_view from a null pointer is undefined.
  return className ? Registry::Instance().ByName(className) : nullptr;
}

// xmlName need not end in a zero byte; exactly length bytes are compared.
const MessageClassEntry* FindMessageClassByXmlName(const char* xmlName, size_t length) {
  Registry& r = Registry::Instance();
  return r.Find(r.m_byXmlName, std::string_view(xmlName, length));
}

std::unique_ptr<LxMessageBase> CreateMessage(const std::string& className) {
  return Make(Registry::Instance().ByName(className));
}

std::unique_ptr<LxMessageBase> CreateMessageByXmlName(const std::string& xmlName) {
  return Make(FindMessageClassByXmlName(xmlName.data(), xmlName.size()));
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
  const MessageClassEntry* entry = Registry::Instance().ByName(className);
  return entry ? entry->schema : nullptr;
}

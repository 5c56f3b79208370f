// Parameter registry of the kit.
#include "ffgl/ffgl_plugin_manager.h"

namespace {
// Guards against a corrupt index growing the registry without bound.
constexpr FFUInt32 kMaxParams = 1024;
}  // namespace

// Finds or creates the entry for a registration. Index 3 in an empty registry grows it to four
// entries, of which 0 to 2 stay unregistered gaps that GetNumParams counts but find rejects. The
// pointer holds only until the registry next grows.
CFFGLPluginManager::Param* CFFGLPluginManager::slot(FFUInt32 index) {
  if (index >= kMaxParams) return nullptr;
  if (index >= params.size()) params.resize(index + 1);
  return &params[index];
}

// Lookup for queries: it never grows the registry and treats a gap like an index past the end, so
// callers need a single null test.
const CFFGLPluginManager::Param* CFFGLPluginManager::find(FFUInt32 index) const {
  if (index >= params.size() || !params[index].registered) return nullptr;
  return &params[index];
}

void CFFGLPluginManager::SetParamInfo(FFUInt32 index, const char* name, FFUInt32 type,
                                      float defaultValue) {
  Param* p = slot(index);
  if (!p) return;
  p->registered = true;
  p->name = name ? name : "";
  p->type = type;
  p->defaultValue = defaultValue;
  // Registering an index again drops its old option elements, which must then be described afresh.
  p->elements.clear();
}

void CFFGLPluginManager::SetOptionParamInfo(FFUInt32 index, const char* name, FFUInt32 elementCount,
                                            float defaultValue) {
  SetParamInfo(index, name, FF_TYPE_OPTION, defaultValue);
  // Sized after SetParamInfo, because that call clears the list. New elements have an empty name
  // and value 0 until SetParamElementInfo fills them.
  if (Param* p = slot(index)) p->elements.resize(elementCount);
}

void CFFGLPluginManager::SetParamElementInfo(FFUInt32 index, FFUInt32 element, const char* name,
                                             float value) {
  // SetOptionParamInfo has to come first; an element of an unregistered or shorter parameter is
  // ignored without notice.
  if (index >= params.size() || !params[index].registered) return;
  Param& p = params[index];
  if (element >= p.elements.size()) return;
  p.elements[element].name = name ? name : "";
  p.elements[element].value = value;
}

void CFFGLPluginManager::SetParamGroup(FFUInt32 index, const char* group) {
  // A group given before its parameter is registered is dropped.
  if (index >= params.size() || !params[index].registered) return;
  params[index].group = group ? group : "";
}

const char* CFFGLPluginManager::GetParamName(FFUInt32 index) const {
  const Param* p = find(index);
  return p ? p->name.c_str() : nullptr;
}

FFUInt32 CFFGLPluginManager::GetParamType(FFUInt32 index) const {
  const Param* p = find(index);
  return p ? p->type : FF_FAIL;
}

bool CFFGLPluginManager::GetParamDefault(FFUInt32 index, float* value) const {
  const Param* p = find(index);
  // On failure the caller's value is left untouched.
  if (!p || !value) return false;
  *value = p->defaultValue;
  return true;
}

const char* CFFGLPluginManager::GetParamGroup(FFUInt32 index) const {
  const Param* p = find(index);
  return p ? p->group.c_str() : nullptr;
}

FFUInt32 CFFGLPluginManager::GetNumParamElements(FFUInt32 index) const {
  const Param* p = find(index);
  return p ? static_cast<FFUInt32>(p->elements.size()) : FF_FAIL;
}

const char* CFFGLPluginManager::GetParamElementName(FFUInt32 index, FFUInt32 element) const {
  const Param* p = find(index);
  if (!p || element >= p->elements.size()) return nullptr;
  return p->elements[element].name.c_str();
}

bool CFFGLPluginManager::GetParamElementValue(FFUInt32 index, FFUInt32 element,
                                              float* value) const {
  const Param* p = find(index);
  if (!p || !value || element >= p->elements.size()) return false;
  *value = p->elements[element].value;
  return true;
}

bool CFFGLPluginManager::IsTextParam(FFUInt32 index) const {
  const Param* p = find(index);
  return p && (p->type == FF_TYPE_TEXT || p->type == FF_TYPE_FILE);
}

// The kit's parameter registry: what the host lists for each parameter index
// (name, type, default, group, option elements). Filled by a plug-in's
// constructor; the entry point answers the host's parameter queries from it.
// Knows nothing of effects.
#pragma once

#include <string>
#include <vector>

#include "ffgl/ffgl_abi.h"

class CFFGLPluginManager {
 public:
  CFFGLPluginManager() = default;
  virtual ~CFFGLPluginManager() = default;
  CFFGLPluginManager(const CFFGLPluginManager&) = delete;
  CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

  // Registry queries. Out-of-range indices answer null, FF_FAIL or false.
  FFUInt32 GetNumParams() const { return static_cast<FFUInt32>(params.size()); }
  bool HasParam(FFUInt32 index) const { return find(index) != nullptr; }
  const char* GetParamName(FFUInt32 index) const;
  FFUInt32 GetParamType(FFUInt32 index) const;
  bool GetParamDefault(FFUInt32 index, float* value) const;
  const char* GetParamGroup(FFUInt32 index) const;  // "" when none
  FFUInt32 GetNumParamElements(FFUInt32 index) const;
  const char* GetParamElementName(FFUInt32 index, FFUInt32 element) const;
  bool GetParamElementValue(FFUInt32 index, FFUInt32 element, float* value) const;
  // Text and file parameters carry pointers instead of float bits.
  bool IsTextParam(FFUInt32 index) const;

 protected:
  // Registration, by host parameter index; a later call for the same index
  // replaces the earlier one.
  void SetParamInfo(FFUInt32 index, const char* name, FFUInt32 type, float defaultValue);
  void SetOptionParamInfo(FFUInt32 index, const char* name, FFUInt32 elementCount,
                          float defaultValue);
  void SetParamElementInfo(FFUInt32 index, FFUInt32 element, const char* name, float value);
  void SetParamGroup(FFUInt32 index, const char* group);

 private:
  struct Element {
    std::string name;
    float value = 0.0f;
  };
  struct Param {
    bool registered = false;
    std::string name;
    FFUInt32 type = FF_TYPE_STANDARD;
    float defaultValue = 0.0f;
    std::string group;
    std::vector<Element> elements;
  };
  Param* slot(FFUInt32 index);
  const Param* find(FFUInt32 index) const;

  std::vector<Param> params;
};

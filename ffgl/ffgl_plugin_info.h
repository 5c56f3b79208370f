// The module's registration with the kit: one record, built by a static
// initialiser of the plug-in, from which plugMain answers the host's identity
// queries and through whose factory it creates instances.
#pragma once

#include "ffgl/ffgl_plugin.h"

// Creates one instance; stores it in *instance and answers FF_SUCCESS.
using FFGLPluginFactory = FFResult (*)(CFFGLPlugin** instance);

class CFFGLPluginInfo {
 public:
  CFFGLPluginInfo(FFGLPluginFactory factory, const char* uniqueId, const char* name,
                  FFUInt32 apiMajorVersion, FFUInt32 apiMinorVersion, FFUInt32 pluginMajorVersion,
                  FFUInt32 pluginMinorVersion, FFUInt32 pluginType, const char* description,
                  const char* about, FFUInt32 extendedDataSize = 0,
                  void* extendedDataBlock = nullptr);
  // Unregisters: the entry point then answers FF_FAIL to everything.
  ~CFFGLPluginInfo();
  CFFGLPluginInfo(const CFFGLPluginInfo&) = delete;
  CFFGLPluginInfo& operator=(const CFFGLPluginInfo&) = delete;

  const PluginInfoStruct* GetPluginInfo() const { return &info; }
  const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extendedInfo; }
  FFGLPluginFactory GetFactory() const { return factory; }

 private:
  FFGLPluginFactory factory;
  PluginInfoStruct info;
  PluginExtendedInfoStruct extendedInfo;
};

// The registered record, or null.
const CFFGLPluginInfo* ffglRegisteredPlugin();

// The host's entry point (C linkage, exported).
extern "C" FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 functionCode, FFMixed input,
                                              FFInstanceID instance);

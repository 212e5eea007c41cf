// A plug-in whose entry cannot create an instance.
extern "C" void* VSTPluginMain(void*) { return nullptr; }

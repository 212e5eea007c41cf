// A shared library that is no plug-in: it exports neither entry name.
extern "C" int kestruneTestNothing() { return 0; }

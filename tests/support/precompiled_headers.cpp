// Nothing of its own: the program that compiles the tests' precompiled headers once, with a
// test's flags, for every test to reuse.

// The program that carries the unit tests' shared precompiled header: test programs are
// position-independent executables, and a header made for a library would not fit them.
int main() { return 0; }

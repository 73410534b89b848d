// Ends by an access violation that nothing handles. A test run must count it
// as a failure, whatever the platform does with a crash: under Wine, a
// debugger started for it would end the program with 0.
int main() {
  volatile int* volatile nowhere = nullptr;  // both volatile: neither the load nor the store may go
  *nowhere = 1;
  return 0;
}

// What holds while an operation the user started with a button runs.
#pragma once

class TMainForm;

// For the lifetime of the outermost guard (an operation may run another within it): the four
// command buttons and "Read encoder" are off, so that nothing the user does starts another
// operation or polling in the operation's pauses (the operation still switches polling off and
// back itself); when it ends, however it ends, they are on again, and if the port is closed by
// then (the encoder went away meanwhile), the search is armed, as after a lost poll.
class OperationGuard {
 public:
  explicit OperationGuard(TMainForm& form);
  ~OperationGuard();
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;

 private:
  TMainForm& form_;
};

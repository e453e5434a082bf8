#include "window/raw_view.h"

#include "core/protocol/tovra_konstante.h"
#include "window/main_form.h"

std::string RawReplyLine(char request, const ByteString& reply) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line{request, ' '};
  for (char c : reply) {
    const auto byte = static_cast<uint8_t>(c);
    line += kHex[byte >> 4];
    line += kHex[byte & 0x0F];
    line += ' ';
  }
  return line + "\r\n";
}

void TMainForm::AppendRawReply(uint8_t index) {
  // One label collects a whole cycle while the other keeps the previous one.
  platform::TLabel* label = BufDisp == 1 ? lblRxBuffer1 : lblRxBuffer2;
  // The first line of a cycle replaces the text: cleared and appended to, as one caption.
  const std::string line = RawReplyLine(PollCommand[index], RxBuffer);
  label->SetCaption(index == 1 ? line : label->Caption() + line);
  if (index == 6) BufDisp = label == lblRxBuffer1 ? 2 : 1;
}

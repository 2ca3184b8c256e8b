/*
 * Each message is written to standard error followed by std::endl, which also flushes the stream.
 */
#include "engine/notifier.h"

#include <iostream>

namespace usorn {

void StderrNotifier::showMessage(const std::string& text) { std::cerr << text << std::endl; }

}  // namespace usorn

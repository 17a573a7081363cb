/*
 * Lets headers name the host types without including their definitions.
 */
#pragma once

namespace host {

struct CommandLine;
class HeadlessHost;
class InstanceChannel;
class ScriptRunner;
class SdlHost;

} // namespace host

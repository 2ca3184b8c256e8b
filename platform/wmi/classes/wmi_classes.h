#pragma once
// The management classes this platform answers, one routine per class.
#include "platform/wmi/wmi_class.h"

namespace usorn {

// ROOT\CIMV2
WmiClassDef computerSystemClass();   // Win32_ComputerSystem
WmiClassDef operatingSystemClass();  // Win32_OperatingSystem
WmiClassDef processorClass();        // Win32_Processor
WmiClassDef logicalDiskClass();      // Win32_LogicalDisk
WmiClassDef diskDriveClass();        // Win32_DiskDrive
WmiClassDef startupCommandClass();   // Win32_StartupCommand
WmiClassDef systemDriverClass();     // Win32_SystemDriver
WmiClassDef productClass();          // Win32_Product
WmiClassDef serviceClass();          // Win32_Service
WmiClassDef ntLogEventClass();       // Win32_NTLogEvent
// ROOT\StandardCimv2
WmiClassDef netFirewallProfileClass();  // MSFT_NetFirewallProfile

}  // namespace usorn

# Puts the folder that holds this script, where months.exe is installed, on the user's
# Path (-Add), or takes it off again (-Remove). The Path is read and written as the
# registry stores it, so that the rest of it stays as the user wrote it: an entry such
# as %USERPROFILE%\AppData\Local\Microsoft\WindowsApps stays unexpanded, and the value
# keeps its kind (REG_EXPAND_SZ or REG_SZ). Open programs are told of the change, so
# that a console started from Explorer sees it.
#
#   powershell -ExecutionPolicy Bypass -File path.ps1 -Add|-Remove
#
# Windows PowerShell 5.1 and PowerShell 7 alike. Says what it did in one line; on
# failure, says why and exits 1.
[CmdletBinding()]
param([switch] $Add, [switch] $Remove)

Set-StrictMode -Version 3
$ErrorActionPreference = 'Stop'
trap {
    [Console]::Error.WriteLine("path.ps1: $_")
    exit 1
}

if ($Add.IsPresent -eq $Remove.IsPresent) {
    throw 'give -Add or -Remove'
}
if (-not $PSScriptRoot) {
    throw 'run it as a file (-File): the folder that holds it is the one it puts on the Path'
}
$folder = $PSScriptRoot.TrimEnd('\')

# An entry names the folder if it does once expanded, whatever its case, with or
# without a final backslash: %LOCALAPPDATA%\Programs\months does.
function Test-Folder([string] $Entry) {
    $expanded = [Environment]::ExpandEnvironmentVariables($Entry).TrimEnd('\')
    return [string]::Equals($expanded, $folder, [StringComparison]::OrdinalIgnoreCase)
}

$key = [Microsoft.Win32.Registry]::CurrentUser.CreateSubKey('Environment')
$value = $key.GetValue('Path', $null, 'DoNotExpandEnvironmentNames')
if ($null -eq $value) {
    # None yet: a new one is of the kind that Windows gives its own.
    $value = ''
    $kind = [Microsoft.Win32.RegistryValueKind]::ExpandString
} else {
    $kind = $key.GetValueKind('Path')
    if ($kind -ne 'String' -and $kind -ne 'ExpandString') {
        throw "the user's Path is a value of kind $kind, not text: left as it is"
    }
}
$entries = @($value -split ';')
$named = @($entries | Where-Object { Test-Folder $_ })

if ($Add) {
    if ($named.Length -gt 0) {
        Write-Output "path.ps1: $folder is on your Path already"
        return
    }
    # Last, and before the final ";" of a value that ends in one, so that -Remove gives
    # back the value as it was, byte for byte.
    if ($value -eq '') {
        $new = $folder
    } elseif ($value.EndsWith(';')) {
        $new = "$value$folder;"
    } else {
        $new = "$value;$folder"
    }
    $key.SetValue('Path', $new, $kind)
    $done = "added $folder to your Path"
} else {
    if ($named.Length -eq 0) {
        Write-Output "path.ps1: $folder is not on your Path"
        return
    }
    $new = @($entries | Where-Object { -not (Test-Folder $_) }) -join ';'
    # A Path that held this folder alone was most likely made by -Add: it goes.
    if ($new -eq '') {
        $key.DeleteValue('Path')
    } else {
        $key.SetValue('Path', $new, $kind)
    }
    $done = "removed $folder from your Path"
}

# WM_SETTINGCHANGE with "Environment", to every top-level window: Explorer reads the
# Path again, and the consoles that it starts from now on have it. A window that does
# not answer within five seconds, or hangs, is left alone.
# The Path is written already: a failure here is said, and is no failure of the script.
try {
    Add-Type -Namespace Months -Name Window -MemberDefinition @'
[DllImport("user32.dll", CharSet = CharSet.Unicode)]
public static extern IntPtr SendMessageTimeout(IntPtr window, uint message, UIntPtr wParam,
    string lParam, uint flags, uint timeout, out UIntPtr result);
'@
    $answer = [UIntPtr]::Zero
    # HWND_BROADCAST, WM_SETTINGCHANGE; SMTO_ABORTIFHUNG, and 5000 ms for each window.
    $sent = [Months.Window]::SendMessageTimeout([IntPtr] 0xffff, 0x1a, [UIntPtr]::Zero, 'Environment', 2, 5000,
        [ref] $answer)
    if ($sent -eq [IntPtr]::Zero) {
        throw 'SendMessageTimeout failed'
    }
} catch {
    Write-Warning "the change could not be announced ($_): consoles have the new Path once you sign in again"
}
Write-Output "path.ps1: $done"

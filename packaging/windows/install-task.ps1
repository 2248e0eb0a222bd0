# Registers a Task Scheduler task that starts Tidewell_Net_AutoLogin.exe at
# boot (default) or at log-on, in the .exe's own folder (where config.txt
# lives), with no window, no time limit, and a restart a minute after it
# ends with an error. Run it in an administrator PowerShell, from the folder
# that holds the .exe:
#   powershell -ExecutionPolicy Bypass -File .\install-task.ps1 [-AtLogOn]
param(
    [switch]$AtLogOn,
    [string]$Exe = (Join-Path $PSScriptRoot 'Tidewell_Net_AutoLogin.exe'),
    [string]$TaskName = 'Tidewell_Net_AutoLogin'
)
$ErrorActionPreference = 'Stop'

$Exe = (Resolve-Path $Exe).Path
$folder = Split-Path $Exe -Parent
$action = New-ScheduledTaskAction -Execute $Exe -WorkingDirectory $folder
if ($AtLogOn) {
    # As the user who logs on, without a window (S4U: no interactive session).
    $user = [System.Security.Principal.WindowsIdentity]::GetCurrent().Name
    $trigger = New-ScheduledTaskTrigger -AtLogOn -User $user
    $principal = New-ScheduledTaskPrincipal -UserId $user -LogonType S4U
} else {
    $trigger = New-ScheduledTaskTrigger -AtStartup
    $principal = New-ScheduledTaskPrincipal -UserId 'SYSTEM' -LogonType ServiceAccount
}
$settings = New-ScheduledTaskSettingsSet -ExecutionTimeLimit ([TimeSpan]::Zero) `
    -RestartCount 9999 -RestartInterval (New-TimeSpan -Minutes 1) `
    -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries -StartWhenAvailable
Register-ScheduledTask -TaskName $TaskName -Action $action -Trigger $trigger `
    -Principal $principal -Settings $settings -Force | Out-Null
Start-ScheduledTask -TaskName $TaskName
Write-Output "Task '$TaskName' registered and started: $Exe (in $folder)"

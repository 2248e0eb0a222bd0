# Stops and removes the task that install-task.ps1 registered. config.txt
# stays in the program's folder. Run it in an administrator PowerShell:
#   powershell -ExecutionPolicy Bypass -File .\remove-task.ps1
param([string]$TaskName = 'Tidewell_Net_AutoLogin')
$ErrorActionPreference = 'Stop'

Stop-ScheduledTask -TaskName $TaskName -ErrorAction SilentlyContinue
Unregister-ScheduledTask -TaskName $TaskName -Confirm:$false
Write-Output "Task '$TaskName' removed"

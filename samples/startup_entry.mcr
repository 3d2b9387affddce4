# startup_entry.mcr: automatic logon puts the program among those the desktop starts when
# the user logs in (an autostart entry in the user's configuration folder); turned off,
# the entry goes again. Log-on itself is never changed. The second line is what the
# Preferences sheet learns when only the default scaling changed to Scale To Fit. Run it
# headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro verbose samples/startup_entry.mcr
edit @preference auto_logon=1
edit @preference default_scaling=1
message_box ("Startup: auto_logon " %% @preference:auto_logon %% ", default_scaling " %% @preference:default_scaling)
shutdown

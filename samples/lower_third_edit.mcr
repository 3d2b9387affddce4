# lower_third_edit.mcr: the news lower third of lower_third.mcr, built in the preview window
# and left there to be edited: the text cursor stands at the end of the headline, so that
# what is typed goes on the title at once. `make run` opens it when there is a display.
view_show preview
@root = root
rectangle box=(fbox -100 -205 -300 300) look=(look (face (rgb 55 6 8 88)) (edge @white size=1.5 type=outer) (shadow distance=3. blur=4.)) layer_name="Panel"
field box=(fbox -152 -198 -282 290) look=(look (face @white) (edge @black size=6.) (shadow distance=8. blur=6.)) font=(font "Liberation Sans" size=24. bold=1) string="Live from the town hall, 6:30 PM" layer_name="Caption" add=1
field box=(fbox -108 -150 -282 290) look=(look (face @white) (edge @black size=6.) (shadow distance=8. blur=6.)) font=(font "Liberation Sans" size=32. bold=1) string="BREAKING NEWS: CITY COUNCIL" layer_name="Headline" add=1
text_cursor end
message "Ready: type into the headline"

# Sourced by tools/kx_walk.sh: the designer's image collection (shots 95-98), walked on the second run
# after the designer's login. A folder with a Russian name and three pictures stands in the user folder;
# Ctrl+I opens «Изображения», a click chooses «Коллекция изображений», «Простой импорт» opens the file
# dialog, the folder's name typed finds it in the list (Enter closes the search) and Enter opens it, a
# click on the first picture and a Shift click on the last choose all three, Enter imports them in one
# go; the dialog is closed with «Закрыть».
image_folder="Картинки"
# The image dialog «Изображения»: its store «Коллекция изображений», the toolbar's first button «Простой
# импорт», «Закрыть»; the file dialog's first and third entries (from each form's top left corner).
image_collection="Изображения 106 150"
image_simple_import="Изображения 23 44"
image_close="Изображения 582 454"
image_first_file="Импорт_изображения 300 49"
image_third_file="Импорт_изображения 300 97"
make_image_folder() {
  mkdir -p "$home/$image_folder"
  cp "$repo/controls/images/warning.png" "$home/$image_folder/Внимание.png"
  cp "$repo/controls/images/help.png" "$home/$image_folder/Вопрос.png"
  cp "$repo/controls/images/ok.png" "$home/$image_folder/Готово.png"
}
DESIGNER_STEPS+=(
  "95-designer-images|sh make_image_folder;key ctrl+i;sleep 2;at $image_collection click 1"
  "96-import-folder|at $image_simple_import click 1;sleep 2;type $image_folder;sleep 1;key Return;sleep 1;key Return"
  "97-import-chosen|at $image_first_file click 1;sleep 1;keydown shift;at $image_third_file click 1;keyup shift"
  "98-imported|key Return;sleep 2"
  "98a-images-closed|at $image_close click 1"
)

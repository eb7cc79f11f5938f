/* Launcher rooms: lobbies of the launcher whose match starts for every member at once. The
   rooms view shows the block's frame; its texts join the page's table here. */
'use strict';

addTexts({
  en: { lrTitle: 'Launcher rooms', lrCreate: 'Create a room', lrNote: 'Gather your players here: the match starts for everybody at once.' },
  ru: { lrTitle: 'Комнаты лаунчера', lrCreate: 'Создать комнату', lrNote: 'Соберите игроков здесь: матч начнётся у всех одновременно.' },
  es: { lrTitle: 'Salas del launcher', lrCreate: 'Crear una sala', lrNote: 'Reúne aquí a tus jugadores: la partida empieza para todos a la vez.' },
  fr: { lrTitle: 'Salons du launcher', lrCreate: 'Créer un salon', lrNote: 'Réunissez vos joueurs ici : la partie démarre pour tout le monde en même temps.' },
  de: { lrTitle: 'Launcher-Räume', lrCreate: 'Raum erstellen', lrNote: 'Sammelt euch hier: Das Match startet für alle gleichzeitig.' },
});
